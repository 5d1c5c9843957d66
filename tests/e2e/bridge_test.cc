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
#include <fstream>
#include <thread>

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
  twin.PutDemoUploads();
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

}  // namespace
}  // namespace e2e
