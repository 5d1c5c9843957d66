// The configuration record: every setting of quarvel with its built-in default, in the
// order the record holds them, and its TOML file beside the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/text.h"

namespace quarvel {

using common::BoundedText;

/// The unpack command that switches an archiver slot off: character 255 + "not used".
inline const std::string kSlotNotUsed = std::string("\xFF") + "not used";
inline constexpr int kArchiverSlots = 8;
/// The most levels of archives inside an upload that are unpacked, whatever NestedArchiveDepth
/// says: each level is a folder inside the one before, and the clean-up reaches 64 deep.
inline constexpr uint32_t kNestedArchiveDepthMost = 16;

/// The settings. Texts are code page 437 bytes; booleans are stored as true/false.
struct Configuration {
  BoundedText<4> SignatureExtension = ".SIG";
  std::array<BoundedText<9>, 2> DescriptionLists = {BoundedText<9>("Files.bbs"), BoundedText<9>("Files.cbs")};
  BoundedText<9> TempListName = "Files.zup";
  BoundedText<6> ThanksTemplate = "THANKS";
  BoundedText<5> NoDocTemplate = "NODOC";
  BoundedText<5> NotPdTemplate = "NOTPD";
  BoundedText<5> BadFileTemplate = "BADFI";
  BoundedText<5> AlertTemplate = "ALERT";
  BoundedText<5> IdiotTemplate = "IDIOT";
  BoundedText<5> AddOnTemplate = "ADDON";
  BoundedText<5> IntroTemplate = "INTRO";
  BoundedText<6> LetterFileName = "LETTER";
  BoundedText<255> UserFileName = "GTUSER.BBS";
  BoundedText<10> ProgramName = "QUARVEL ";
  BoundedText<5> ProgramVersion = "1.21 ";
  bool FirstRun = true;
  std::array<BoundedText<255>, kArchiverSlots> ArchiverExtensions = {
      BoundedText<255>("ZIP"), BoundedText<255>("ARJ"), BoundedText<255>("ARC"), BoundedText<255>("LZH"),
      BoundedText<255>("PAK"), BoundedText<255>("ZOO"), BoundedText<255>("   "), BoundedText<255>("   ")};
  std::array<BoundedText<255>, kArchiverSlots> UnpackCommands = {
      BoundedText<255>("PkUnzip.exe "), BoundedText<255>("ARJ.exe e"), BoundedText<255>("PkxArc.exe "),
      BoundedText<255>("Lharc.exe x"), BoundedText<255>("Pak.exe e"), BoundedText<255>("ZOO.exe e"),
      BoundedText<255>(""), BoundedText<255>("")};
  BoundedText<255> DestinationDirectory = "";
  BoundedText<255> DocumentExtensions = "!!!1STASCASMBASC  DOCHLPMANME ME!PASPRGPRNTOOTXTWRI";
  BoundedText<255> HostDirectorySetting = "";
  BoundedText<255> SysopName = "";
  BoundedText<3> RepackType = "ZIP";
  BoundedText<255> GraphicsExtensions = "GIFIMGICNPICPCXVOCIOOFLI";
  BoundedText<255> RepackCommand = "Pkzip.exe -ex %n %f -z <c:\\g\\ZIPHEAD.TXT";
  bool VerboseLog = true;
  bool EraseRejected = true;
  BoundedText<127> VirusDirectory = "";
  bool PdTestEnabled = true;
  bool MoveUploads = true;

  // Settings of this system's own, kept with the record.
  /// Seconds a child program may run; 0 for no limit.
  uint32_t ProgramTimeLimit = 600;
  /// Kb that one unpack may write into its work directory; 0 for no limit.
  uint32_t UnpackSizeLimit = 1048576;
  /// Files (entries of any kind) that one unpack may make in its work directory; 0 for no limit.
  uint32_t UnpackFileLimit = 10000;
  /// Levels of archives inside an upload that are unpacked and scanned too (kNestedArchiveDepthMost
  /// at most); 0: an archive inside an upload is scanned as a file (upload/nested_archives.h).
  uint32_t NestedArchiveDepth = 0;
  /// Seconds a run waits for another run of the same installation to end; 0: no waiting.
  uint32_t RunWaitLimit = 600;
  /// Path of the local socket of a clamd that also scans every file of every upload; empty:
  /// no clamd is asked (clamd_socket.h).
  BoundedText<255> ClamdSocket = "";
  /// True: an unpacker whose entries cannot be listed (it answers as none of unzip, 7zz,
  /// arj, nomarch and unar) is taken at its word, as if what it unpacked were all the
  /// archive holds. False: its uploads fail as ones that cannot be checked.
  bool TrustUnlistedUnpackers = false;
  /// Seconds the installation mode that a run enters by itself (FirstRun set, or no
  /// configuration file) waits for a key before it gives up; 0: no limit.
  uint32_t InstallWaitLimit = 300;
  /// Installation mode only: the upload directory last chosen with "/O".
  BoundedText<127> LastUploadDirectory = "";
};

/// The result of reading the configuration file.
struct ConfigurationLoad {
  enum class Status { Loaded, Missing, Invalid };
  Status status = Status::Missing;
  std::string message;  ///< for Invalid: names the file, the line and the field
};

/// Reads the TOML file at the path text `path` into `config` (defaults for absent fields).
/// Missing leaves the defaults; Invalid (not TOML, wrong type, unknown field) says why.
ConfigurationLoad LoadConfiguration(std::string_view path, Configuration& config);
/// Writes the whole record as TOML, atomically. False (with `message`) on failure.
bool SaveConfiguration(std::string_view path, const Configuration& config, std::string& message);

}  // namespace quarvel
