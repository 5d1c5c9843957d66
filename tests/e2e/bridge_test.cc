// The BBS's own batch file inside Debian's DOSBox (headless, cycles=max) runs GTUSERNUM and
// QUARVEL, which hand their calls to quarvel-bridge: the exit codes reach IF ERRORLEVEL as
// the same calls' do on Linux, the uploads, letters and QUARVEL.T2M come out the same, the
// output reaches the DOS side, and nothing but the installation's two programs ever runs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <thread>

#include "common/text/bridge_protocol.h"
#include "tests/e2e/dos_bbs.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The bridge's files left in the installation folder.
std::vector<std::string> BridgeFilesIn(const DosBbs& bbs) {
  std::vector<std::string> left;
  for (const std::string& name : bbs.Names(bbs.Install())) {
    if (name.size() == 12 && (name.ends_with(".REQ") || name.ends_with(".OUT") || name.ends_with(".BRK")))
      left.push_back(name);
  }
  return left;
}

// A line of text with every digit as "#" (dates and times of letters and logs).
std::string WithoutDigits(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return text;
}

// A text screen dumper for the emulator: SCRDUMP writes the 80 x 25 characters of the text
// screen, one line of 80 a row ended by CR LF, to C:\SCREEN.TXT (appending).
constexpr std::string_view kScreenDumper = R"(
        org 100h
        mov dx, name
        mov ax, 3D01h
        int 21h
        jnc .opened
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc .done
.opened: mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov ax, 0B800h
        mov es, ax
        xor si, si
        mov bp, 25
.row:   mov di, line
        mov cx, 80
.char:  mov al, [es:si]
        mov [di], al
        inc di
        add si, 2
        loop .char
        mov word [di], 0A0Dh
        mov dx, line
        mov cx, 82
        mov ah, 40h
        int 21h
        dec bp
        jnz .row
        mov ah, 3Eh
        int 21h
.done:  mov ax, 4C00h
        int 21h
name    db 'C:\SCREEN.TXT', 0
line    times 82 db 0
)";

// A resident program that, after about two seconds, puts Ctrl-C into the keyboard buffer
// (with "key") or calls INT 1Bh as the BIOS does on Ctrl-Break (with "break"): a sysop's
// key while QUARVEL shows a run.
std::string BreakerSource(bool key) {
  return std::string(R"(
        org 100h
        jmp install
old1c   dd 0
count   dw 36
fire:   pushf
        call far [cs:old1c]
        cmp word [cs:count], 0
        je .out
        dec word [cs:count]
        jnz .out
        push ax
        push cx
)") + (key ? "        mov ah, 05h\n        mov cx, 2E03h\n        int 16h\n" : "        int 1Bh\n") + R"(
        pop cx
        pop ax
.out:   iret
install:
        mov ax, 351Ch
        int 21h
        mov [old1c], bx
        mov [old1c+2], es
        mov dx, fire
        mov ax, 251Ch
        int 21h
        mov dx, install
        add dx, 15
        mov cl, 4
        shr dx, cl
        mov ax, 3100h
        int 21h
)";
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    const std::string made = bbs_.Make();
    ASSERT_TRUE(made.empty()) << made;
  }

  // The Linux call the DOS side stands for: the same program with the same parameters and
  // environment, in the host directory (the DOS side's current directory).
  ProgramRun OnLinux(DosBbs& bbs, std::string_view program, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{bbs.Install() + "/" + std::string(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {.workingDirectory = bbs.Host(), .env = bbs.Environment()});
  }

  DosBbs bbs_;
};

// Where a call put things: the upload directory, the file area and its problem folders,
// the virus folder, with their description lists.
std::map<std::string, std::string> Outcome(const DosBbs& bbs) {
  std::map<std::string, std::string> files;
  for (const std::string& top : {bbs.Upload(), bbs.OnDrive("FILES"), bbs.OnDrive("VIRUS")}) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(top, ec)) {
      if (!entry.is_regular_file()) continue;
      files[fs::relative(entry.path(), bbs.Drive()).string()] = bbs.Read(entry.path().string());
    }
  }
  return files;
}

TEST_F(BridgeTest, TheDemoCallGivesTheExitCodesUploadsAndLettersOfTheSameCallOnLinux) {
  DosBbs twin;
  ASSERT_TRUE(twin.Make().empty());
  bbs_.PutDemoUploads();
  // The same bytes on both hosts: archives made a moment apart can differ in their entries'
  // times (two seconds a step).
  fs::copy(bbs_.Upload(), twin.Upload(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const ProgramRun lookup = OnLinux(twin, "gtusernum");
  const ProgramRun call = OnLinux(twin, "quarvel");
  ASSERT_EQ(call.exitCode, 1 | 2 | 4 | 8 | 16) << call.Both();

  ASSERT_TRUE(bbs_.StartBridge());
  std::vector<std::string> batch{"@ECHO OFF", "GTUSERNUM > C:\\GTUSER.TXT"};
  for (const std::string& line : SaveErrorlevel("gtusernum", "C:\\SAW.TXT")) batch.push_back(line);
  batch.push_back("QUARVEL > C:\\QUARVEL.TXT");
  for (const std::string& line : SaveErrorlevel("quarvel", "C:\\SAW.TXT")) batch.push_back(line);
  // The branches of a BBS's batch file, highest first.
  for (std::string_view line : {"IF ERRORLEVEL 255 GOTO STOPPED", "IF ERRORLEVEL 32 GOTO PASSED",
                                  "IF ERRORLEVEL 16 GOTO UNWANTED", "ECHO branch=other >> C:\\SAW.TXT", "GOTO END",
                                  ":STOPPED", "ECHO branch=stopped >> C:\\SAW.TXT", "GOTO END", ":PASSED",
                                  "ECHO branch=passed >> C:\\SAW.TXT", "GOTO END", ":UNWANTED",
                                  "ECHO branch=unwanted >> C:\\SAW.TXT", ":END"})
    batch.emplace_back(line);
  const ProgramRun emulator = bbs_.RunEmulator(batch);
  ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();

  const std::string saw = bbs_.Read(bbs_.OnDrive("SAW.TXT"));
  EXPECT_EQ(SavedErrorlevel(saw, "gtusernum"), lookup.exitCode) << saw << bbs_.BridgeLog();
  EXPECT_EQ(SavedErrorlevel(saw, "quarvel"), call.exitCode) << saw << bbs_.BridgeLog();
  EXPECT_TRUE(Has(saw, "branch=unwanted")) << saw;
  EXPECT_EQ(Outcome(bbs_), Outcome(twin)) << "the uploads went elsewhere than on Linux";
  EXPECT_EQ(bbs_.Read(bbs_.Install() + "/QUARVEL.T2M"), twin.Read(twin.Install() + "/QUARVEL.T2M"));
  for (std::string letter : {"LETTER.zup", "LETTER.sys"}) {
    SCOPED_TRACE(letter);
    const std::string dos = bbs_.Read(bbs_.Install() + "/" + letter);
    EXPECT_FALSE(dos.empty());
    EXPECT_EQ(WithoutDigits(dos), WithoutDigits(twin.Read(twin.Install() + "/" + letter)));
  }
  EXPECT_EQ(bbs_.Read(bbs_.Host() + "/USER.CTL"), twin.Read(twin.Host() + "/USER.CTL"));
  EXPECT_EQ(bbs_.Read(bbs_.Host() + "/GT_USER.REC"), twin.Read(twin.Host() + "/GT_USER.REC"));

  // The console lines reached the DOS side as DOS text, in code page 437.
  const std::string shown = bbs_.Read(bbs_.OnDrive("QUARVEL.TXT"));
  EXPECT_TRUE(Has(shown, "\r\nlast user was JOHN SMITH\r\n")) << shown;
  EXPECT_TRUE(Has(shown, "VIRUS") || Has(shown, "Virus")) << shown;
  EXPECT_TRUE(Has(shown, "QUARVEL 1.21 finished, errorlevel 31\r\n")) << shown;
  EXPECT_FALSE(Has(WithoutDigits(shown), "\n\n")) << "a line feed without its carriage return";
  const std::string record = bbs_.Read(bbs_.OnDrive("GTUSER.TXT"));
  EXPECT_TRUE(Has(record, "User  1 of 1 JOHN SMITH M\x9A" "NCHEN 555-0100")) << record;
  EXPECT_TRUE(BridgeFilesIn(bbs_).empty()) << "the files of the requests are removed when served";
}


TEST_F(BridgeTest, SlashUReachesQuarvelAsOnDosInBothForms) {
  bbs_.Write(bbs_.Host() + "/OTHER.BBS", DosText({"1 MARY JONES SHELBYVILLE, IL", "x"}));
  ASSERT_TRUE(bbs_.StartBridge());
  // DOS hands the tail over as typed; quarvel joins "/U" and the next parameter itself.
  const std::vector<std::string> tails{"/U C:\\GT\\OTHER.BBS", "/uc:\\gt\\other.bbs", "/U  OTHER.BBS"};
  std::vector<std::string> batch{"@ECHO OFF"};
  for (std::size_t i = 0; i < tails.size(); ++i) {
    batch.push_back("QUARVEL " + tails[i] + " > C:\\U" + std::to_string(i) + ".TXT");
    for (const std::string& line : SaveErrorlevel("u" + std::to_string(i), "C:\\SAW.TXT")) batch.push_back(line);
  }
  const ProgramRun emulator = bbs_.RunEmulator(batch);
  ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();
  const std::string saw = bbs_.Read(bbs_.OnDrive("SAW.TXT"));
  for (std::size_t i = 0; i < tails.size(); ++i) {
    SCOPED_TRACE(tails[i]);
    std::vector<std::string> args = common::DosParameters(tails[i]);
    const ProgramRun linux = OnLinux(bbs_, "quarvel", args);
    EXPECT_EQ(SavedErrorlevel(saw, "u" + std::to_string(i)), linux.exitCode) << saw << bbs_.BridgeLog();
    const std::string shown = bbs_.Read(bbs_.OnDrive("U" + std::to_string(i) + ".TXT"));
    EXPECT_TRUE(Has(shown, "last user was MARY JONES\r\n")) << shown;
    EXPECT_TRUE(Has(linux.out, "last user was MARY JONES\n")) << linux.out;
  }
}

TEST_F(BridgeTest, OutputShowsOnTheDosScreenAndRedirectedToNulStaysQuiet) {
  ASSERT_TRUE(bbs_.Assemble("SCRDUMP.COM", kScreenDumper).empty());
  ASSERT_TRUE(bbs_.StartBridge());
  const ProgramRun emulator = bbs_.RunEmulator({"@ECHO OFF", "CLS", "QUARVEL > NUL", "C:\\SCRDUMP", "CLS", "GTUSERNUM",
                                                "C:\\SCRDUMP"});
  ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();
  const std::string screens = bbs_.Read(bbs_.OnDrive("SCREEN.TXT"));
  ASSERT_EQ(screens.size(), 2u * 25 * 82) << screens;
  const std::string quiet = screens.substr(0, 25 * 82), shown = screens.substr(25 * 82);
  EXPECT_EQ(quiet.find_first_not_of(std::string(" \r\n\0", 4)), std::string::npos) << quiet;
  EXPECT_TRUE(Has(shown, "GT User number to File Ver. 1.01")) << shown;
  EXPECT_TRUE(Has(shown, "User  1 of 1 JOHN SMITH M\x9A" "NCHEN 555-0100")) << shown;
}

TEST_F(BridgeTest, WithoutABridgeTheCallEndsWith255WithinTheLimitAndLeavesNoRequest) {
  ASSERT_TRUE(bbs_.Assemble("SCRDUMP.COM", kScreenDumper).empty());
  std::vector<std::string> batch{"@ECHO OFF", "CLS", "QUARVEL > NUL"};
  for (const std::string& line : SaveErrorlevel("quarvel", "C:\\SAW.TXT")) batch.push_back(line);
  batch.push_back("C:\\SCRDUMP");
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun emulator = bbs_.RunEmulator(batch, {"QBRIDGEWAIT=2"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();
  EXPECT_EQ(SavedErrorlevel(bbs_.Read(bbs_.OnDrive("SAW.TXT")), "quarvel"), 255);
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 8.0) << "the limit is 2 s";
  const std::string screen = bbs_.Read(bbs_.OnDrive("SCREEN.TXT"));
  EXPECT_TRUE(Has(screen, "QUARVEL: quarvel-bridge is not running for C:\\QUARVEL\\ (no answer in 2 s).")) << screen;
  EXPECT_TRUE(Has(screen, "quarvel-bridge FOLDER")) << screen;
  EXPECT_TRUE(BridgeFilesIn(bbs_).empty()) << "the request is taken back";
  // A bridge started later finds nothing left to serve.
  ASSERT_TRUE(bbs_.StartBridge({"--once"}));
  const ProgramRun again = bbs_.RunEmulator({"@ECHO OFF", "GTUSERNUM > NUL"});
  EXPECT_EQ(bbs_.Bridge().Wait(10), 0) << bbs_.BridgeLog();
  EXPECT_TRUE(Has(bbs_.BridgeLog(), "gtusernum ended with exit code 1")) << bbs_.BridgeLog();
  EXPECT_FALSE(Has(bbs_.BridgeLog(), "quarvel ended")) << bbs_.BridgeLog();
}

// The pid of a running process whose command line begins with `program` and holds `part`
// (the test's own folder: other tests run the same programs at the same time), 0 when none.
pid_t FindProcess(const std::string& program, const std::string& part) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    try {  // a process that ends while it is read fails the read
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    if (line.rfind(program + std::string(1, '\0'), 0) == 0 && Has(line, part)) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct EndOfRun {
  const char* name;
  bool killBridge;  // else the Linux program is killed
  int signal;
  const char* line;  // on the DOS screen
};

TEST_F(BridgeTest, ABridgeOrProgramThatEndsInTheRunEndsTheCallWith255AndAReason) {
  const EndOfRun cases[] = {
      {"bridge killed", true, SIGKILL, "QUARVEL: quarvel-bridge stopped answering during the run (nothing in 2 s)."},
      {"bridge stopped", true, SIGTERM, "quarvel-bridge was stopped during the run, and quarvel with it."},
      {"quarvel killed", false, SIGKILL, "quarvel-bridge: quarvel was ended by SIGKILL."},
  };
  ASSERT_TRUE(bbs_.Assemble("SCRDUMP.COM", kScreenDumper).empty());
  bbs_.UnpackZipWith("hang");
  for (const EndOfRun& row : cases) {
    SCOPED_TRACE(row.name);
    bbs_.Write(bbs_.Upload() + "/GAME.ZIP", "PK\x03\x04 not much of an archive");
    fs::remove(bbs_.OnDrive("SCREEN.TXT"));
    fs::remove(bbs_.OnDrive("SAW.TXT"));
    ASSERT_TRUE(bbs_.StartBridge());
    std::vector<std::string> batch{"@ECHO OFF", "CLS", "QUARVEL"};
    for (const std::string& line : SaveErrorlevel("quarvel", "C:\\SAW.TXT")) batch.push_back(line);
    batch.push_back("C:\\SCRDUMP");
    BackgroundProgram emulator;
    ASSERT_TRUE(bbs_.StartEmulator(emulator, batch, {"QBRIDGEWAIT=2"}, "TEST.BAT", bbs_.Root() + "/dosbox.log"));
    const std::string quarvel = bbs_.Install() + "/quarvel";
    ASSERT_TRUE(WaitUntil([&] { return FindProcess(QUARVEL_STUBBORN_UNPACKER, bbs_.Root()) != 0; }, 20)) << bbs_.BridgeLog();
    const pid_t child = FindProcess(quarvel, bbs_.Root());
    ASSERT_NE(child, 0);
    if (row.killBridge) bbs_.Bridge().Signal(row.signal);
    else kill(child, row.signal);
    EXPECT_EQ(emulator.Wait(30), 0) << bbs_.Read(bbs_.Root() + "/dosbox.log");
    EXPECT_EQ(SavedErrorlevel(bbs_.Read(bbs_.OnDrive("SAW.TXT")), "quarvel"), 255) << bbs_.BridgeLog();
    const std::string screen = bbs_.Read(bbs_.OnDrive("SCREEN.TXT"));
    EXPECT_TRUE(Has(screen, row.line)) << screen;
    // The Linux program does not outlive its bridge, and the upload stays for the next call.
    EXPECT_TRUE(WaitUntil([&] { return FindProcess(quarvel, bbs_.Root()) == 0; }, 10)) << "quarvel still runs";
    // (quarvel killed by SIGKILL leaves the unpacker's helper, whose group is its own.)
    bbs_.KillStubbornUnpackers();
    // A run that a signal ends gives the upload its name back at once; one killed by SIGKILL
    // leaves it under the private name it was checked under, for the next run to put back.
    EXPECT_TRUE(fs::exists(bbs_.Upload() + "/GAME.ZIP") ||
                (row.signal == SIGKILL && fs::exists(bbs_.Upload() + "/.quarvel-taken.GAME.ZIP")));
    fs::remove(bbs_.Upload() + "/.quarvel-taken.GAME.ZIP");
    if (row.killBridge && row.signal == SIGTERM) {
      EXPECT_EQ(bbs_.Bridge().Wait(10), 0) << bbs_.BridgeLog();
    }
    bbs_.Bridge().Signal(SIGKILL);
    bbs_.Bridge().Wait(10);
  }
  // What the killed bridges left makes the next one serve as ever.
  fs::remove(bbs_.Upload() + "/GAME.ZIP");
  fs::remove(bbs_.OnDrive("SAW.TXT"));
  ASSERT_TRUE(bbs_.StartBridge());
  std::vector<std::string> batch{"@ECHO OFF", "GTUSERNUM > NUL"};
  for (const std::string& line : SaveErrorlevel("gtusernum", "C:\\SAW.TXT")) batch.push_back(line);
  ASSERT_EQ(bbs_.RunEmulator(batch).exitCode, 0);
  EXPECT_EQ(SavedErrorlevel(bbs_.Read(bbs_.OnDrive("SAW.TXT")), "gtusernum"), 1) << bbs_.BridgeLog();
  EXPECT_TRUE(WaitUntil([&] { return BridgeFilesIn(bbs_).empty(); }, 2));
}

TEST_F(BridgeTest, CtrlCAndCtrlBreakInTheEmulatorInterruptTheRun) {
  bbs_.UnpackZipWith("hang");
  ASSERT_TRUE(bbs_.StartBridge());
  for (bool key : {true, false}) {
    SCOPED_TRACE(key ? "Ctrl-C" : "Ctrl-Break");
    bbs_.Write(bbs_.Upload() + "/GAME.ZIP", "PK\x03\x04 not much of an archive");
    fs::remove(bbs_.OnDrive("SAW.TXT"));
    ASSERT_TRUE(bbs_.Assemble("BREAKER.COM", BreakerSource(key)).empty());
    std::vector<std::string> batch{"@ECHO OFF", "C:\\BREAKER", "QUARVEL > C:\\QUARVEL.TXT"};
    for (const std::string& line : SaveErrorlevel("quarvel", "C:\\SAW.TXT")) batch.push_back(line);
    const ProgramRun emulator = bbs_.RunEmulator(batch);
    ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();
    EXPECT_EQ(SavedErrorlevel(bbs_.Read(bbs_.OnDrive("SAW.TXT")), "quarvel"), 255) << bbs_.BridgeLog();
    EXPECT_TRUE(Has(bbs_.BridgeLog(), "Ctrl-C from DOS; interrupting quarvel")) << bbs_.BridgeLog();
    EXPECT_TRUE(Has(bbs_.BridgeLog(), "quarvel was stopped by Ctrl-C")) << bbs_.BridgeLog();
    EXPECT_TRUE(WaitUntil([&] { return FindProcess(QUARVEL_STUBBORN_UNPACKER, bbs_.Root()) == 0; }, 10));
    EXPECT_TRUE(fs::exists(bbs_.Upload() + "/GAME.ZIP")) << "an interrupted run loses nothing";
    EXPECT_TRUE(BridgeFilesIn(bbs_).empty());
  }
}

TEST_F(BridgeTest, TwoEmulatorsOnOneFolderEachGetTheirOwnAnswer) {
  bbs_.Write(bbs_.Host() + "/OTHER.BBS", DosText({"1 MARY JONES SHELBYVILLE, IL", "x"}));
  bbs_.PutDemoUploads();
  bbs_.UnpackZipWith("slow");
  ASSERT_TRUE(bbs_.StartBridge());
  const std::vector<std::string> tails{"", "/U C:\\GT\\OTHER.BBS"};
  std::vector<std::unique_ptr<BackgroundProgram>> emulators;
  for (std::size_t i = 0; i < tails.size(); ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::string> batch{"@ECHO OFF", "GTUSERNUM > C:\\G" + n + ".TXT"};
    for (const std::string& line : SaveErrorlevel("gtusernum", "C:\\SAW" + n + ".TXT")) batch.push_back(line);
    batch.push_back("QUARVEL " + tails[i] + " > C:\\Q" + n + ".TXT");
    for (const std::string& line : SaveErrorlevel("quarvel", "C:\\SAW" + n + ".TXT")) batch.push_back(line);
    emulators.push_back(std::make_unique<BackgroundProgram>());
    ASSERT_TRUE(bbs_.StartEmulator(*emulators.back(), batch, {"NODE=" + n}, "NODE" + n + ".BAT",
                                   bbs_.Root() + "/dosbox" + n + ".log"));
  }
  int checked = 0;
  for (std::size_t i = 0; i < tails.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    const std::string n = std::to_string(i);
    ASSERT_EQ(emulators[i]->Wait(60), 0) << bbs_.Read(bbs_.Root() + "/dosbox" + n + ".log");
    const std::string saw = bbs_.Read(bbs_.OnDrive("SAW" + n + ".TXT"));
    EXPECT_EQ(SavedErrorlevel(saw, "gtusernum"), 1) << saw;
    const int code = SavedErrorlevel(saw, "quarvel");
    const std::string shown = bbs_.Read(bbs_.OnDrive("Q" + n + ".TXT"));
    EXPECT_TRUE(Has(shown, i == 0 ? "last user was JOHN SMITH" : "last user was MARY JONES")) << shown;
    EXPECT_TRUE(Has(shown, "finished, errorlevel " + std::to_string(code) + "\r\n")) << shown << saw;
    EXPECT_TRUE(Has(bbs_.Read(bbs_.OnDrive("G" + n + ".TXT")), "User  1 of 1 JOHN SMITH"));
    checked += code != 0;
  }
  EXPECT_EQ(checked, 1) << "one call checked the uploads, the other found none left\n" << bbs_.BridgeLog();
  EXPECT_TRUE(bbs_.Names(bbs_.Upload()).size() <= 1u) << "only Files.bbs may stay";
  EXPECT_TRUE(BridgeFilesIn(bbs_).empty());
}

// A request file as the DOS programs write it.
std::string Request(std::string_view program, std::string_view tail, std::string_view directory = "C:\\GT",
                    std::string_view wait = "10") {
  return "QUARVEL-BRIDGE 1\r\n" + std::string(program) + "\r\n" + std::string(directory) + "\r\n" +
         std::string(wait) + "\r\n" + std::string(tail) + "\r\n";
}

struct HostileFile {
  const char* name;
  const char* file;      // in the installation folder
  std::string bytes;     // "" with a kind below
  enum Kind { Plain, SymbolicLink, HardLink, Fifo, Folder } kind = Plain;
  const char* logged;    // in the bridge's log
};

TEST_F(BridgeTest, HostileRequestFilesRunNothingButTheTwoPrograms) {
  const std::string marker = bbs_.Root() + "/RAN";
  const std::string sh = "/bin/sh -c 'touch " + marker + "'";
  bbs_.Write(bbs_.Root() + "/GOOD.REQ", Request("GTUSERNUM", ""));
  const HostileFile files[] = {
      {"another program", "AAAAAAA1.REQ", Request("COMMAND", "/C DEL *.*"), HostileFile::Plain, "neither QUARVEL nor GTUSERNUM"},
      {"a path", "AAAAAAA2.REQ", Request("../../../bin/sh", "-c touch " + marker), HostileFile::Plain, "neither QUARVEL nor GTUSERNUM"},
      {"a Linux path", "AAAAAAA3.REQ", Request("/bin/sh", "-c touch " + marker), HostileFile::Plain, "neither QUARVEL nor GTUSERNUM"},
      {"a shell line", "AAAAAAA4.REQ", Request("QUARVEL; " + sh, ""), HostileFile::Plain, "neither QUARVEL nor GTUSERNUM"},
      {"a folder outside", "AAAAAAA5.REQ", Request("GTUSERNUM", "", "C:\\..\\..\\etc"), HostileFile::Plain, "\"..\" part"},
      {"a Linux option", "AAAAAAA6.REQ", Request("QUARVEL", "--test /etc/passwd"), HostileFile::Plain, "an option of the Linux command line"},
      {"installation mode", "AAAAAAA7.REQ", Request("QUARVEL", "/install"), HostileFile::Plain, "the installation mode runs on Linux only"},
      {"a huge file", "AAAAAAA8.REQ", Request("GTUSERNUM", "") + std::string(1 << 20, 'x'), HostileFile::Plain, "larger than 512 bytes"},
      {"no request", "AAAAAAA9.REQ", "echo hello\r\n", HostileFile::Plain, "the first line is not"},
      {"a tail with a NUL", "AAAAAAB1.REQ", Request("GTUSERNUM", std::string("a\0b", 3)), HostileFile::Plain, "NUL, CR or LF"},
      {"a link", "AAAAAAB2.REQ", "", HostileFile::SymbolicLink, "a symbolic link"},
      {"a hard link", "AAAAAAB3.REQ", "", HostileFile::HardLink, "a hard link"},
      {"a fifo", "AAAAAAB4.REQ", "", HostileFile::Fifo, "not a regular file"},
      {"a folder", "AAAAAAB5.REQ", "", HostileFile::Folder, "a folder; left as it is"},
      {"a name in lower case", "aaaaaab6.req", Request("GTUSERNUM", ""), HostileFile::Plain, "not a request name"},
  };
  ASSERT_TRUE(bbs_.StartBridge());
  for (const HostileFile& row : files) {
    const std::string path = bbs_.Install() + "/" + row.file;
    switch (row.kind) {
      case HostileFile::Plain: bbs_.Write(path, row.bytes); break;
      case HostileFile::SymbolicLink: fs::create_symlink(bbs_.Root() + "/GOOD.REQ", path); break;
      case HostileFile::HardLink: fs::create_hard_link(bbs_.Root() + "/GOOD.REQ", path); break;
      case HostileFile::Fifo: mkfifo(path.c_str(), 0600); break;
      case HostileFile::Folder: fs::create_directory(path); break;
    }
  }
  for (const HostileFile& row : files) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(bbs_.WaitForLog(row.logged, 5)) << bbs_.BridgeLog();
  }
  // From inside the emulator: a DOS program writes requests of its own (COPY writes each
  // whole, as one file closed once), and a batch line holds shell syntax.
  std::vector<std::string> batch{"@ECHO OFF"};
  const std::vector<std::pair<std::string, std::string>> dosRequests{
      {"BBBBBBB1.REQ", "C:\\COMMAND.COM"}, {"BBBBBBB2.REQ", "QUARVEL & DEL *.*"}, {"BBBBBBB3.REQ", "SH"}};
  for (const auto& [name, program] : dosRequests) {
    batch.push_back("ECHO QUARVEL-BRIDGE 1> C:\\R.TMP");
    batch.push_back("ECHO " + program + ">> C:\\R.TMP");
    batch.push_back("ECHO C:\\GT>> C:\\R.TMP");
    batch.push_back("ECHO 10>> C:\\R.TMP");
    batch.push_back("ECHO -c touch RAN>> C:\\R.TMP");
    batch.push_back("COPY C:\\R.TMP C:\\QUARVEL\\" + name + " > NUL");
  }
  bbs_.Write(bbs_.OnDrive("BIG.TMP"), std::string(100000, 'x'));
  batch.push_back("COPY C:\\BIG.TMP C:\\QUARVEL\\BBBBBBB4.REQ > NUL");
  batch.push_back("GTUSERNUM ; touch " + marker + " $(touch " + marker + ") `touch " + marker + "` > NUL");
  for (const std::string& line : SaveErrorlevel("gtusernum", "C:\\SAW.TXT")) batch.push_back(line);
  batch.push_back("QUARVEL /INSTALL > C:\\INSTALL.TXT");
  for (const std::string& line : SaveErrorlevel("install", "C:\\SAW.TXT")) batch.push_back(line);
  const ProgramRun emulator = bbs_.RunEmulator(batch);
  ASSERT_EQ(emulator.exitCode, 0) << emulator.Both();
  EXPECT_TRUE(bbs_.WaitForLog("BBBBBBB4.REQ: larger than 512 bytes", 5)) << bbs_.BridgeLog();
  const std::string saw = bbs_.Read(bbs_.OnDrive("SAW.TXT"));
  EXPECT_EQ(SavedErrorlevel(saw, "gtusernum"), 1) << saw << bbs_.BridgeLog();
  EXPECT_EQ(SavedErrorlevel(saw, "install"), 255) << saw;
  const std::string log = bbs_.BridgeLog();
  for (const auto& [name, program] : dosRequests) EXPECT_TRUE(Has(log, "refused " + name + ": ")) << log;
  EXPECT_FALSE(fs::exists(marker)) << "something ran that is neither quarvel nor gtusernum\n" << log;
  // Runs: the one gtusernum of the batch file, and nothing else.
  std::size_t runs = 0;
  for (std::size_t at = log.find("ended with exit code"); at != std::string::npos; at = log.find("ended with exit code", at + 1))
    ++runs;
  EXPECT_EQ(runs, 1u) << log;
  EXPECT_TRUE(Has(log, "gtusernum ended with exit code 1")) << log;
  EXPECT_TRUE(bbs_.Bridge().Running()) << "the bridge serves on";
  // Only the folder and the files it does not own stay; every request file went.
  EXPECT_TRUE(fs::is_directory(bbs_.Install() + "/AAAAAAB5.REQ"));
  EXPECT_TRUE(fs::exists(bbs_.Install() + "/aaaaaab6.req"));
  EXPECT_TRUE(fs::exists(bbs_.Root() + "/GOOD.REQ")) << "a link's target is never touched";
}

TEST_F(BridgeTest, QuarvelCheckSaysWhetherABridgeServesTheFolder) {
  const ProgramRun without = OnLinux(bbs_, "quarvel", {"--check"});
  EXPECT_TRUE(Has(without.out, "PROBLEM  quarvel-bridge: none serves ")) << without.out;
  EXPECT_EQ(without.exitCode, 1) << without.out;
  ASSERT_TRUE(bbs_.StartBridge());
  const ProgramRun with = OnLinux(bbs_, "quarvel", {"--check"});
  EXPECT_TRUE(Has(with.out, "ok       quarvel-bridge: serves ")) << with.out;
  // A second bridge on the same folder is refused; the first serves on.
  const ProgramRun second = RunProgram({BinDir() + "/quarvel-bridge", bbs_.Install()}, {.env = bbs_.Environment()});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(Has(second.err, "another quarvel-bridge serves")) << second.err;
  bbs_.Bridge().Signal(SIGTERM);
  EXPECT_EQ(bbs_.Bridge().Wait(10), 0) << bbs_.BridgeLog();
  EXPECT_TRUE(Has(OnLinux(bbs_, "quarvel", {"--check"}).out, "PROBLEM  quarvel-bridge: none serves "));
}

}  // namespace
}  // namespace e2e
