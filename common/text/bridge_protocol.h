// The files through which the DOS programs QUARVEL.COM and GTUSERNU.COM hand a call to
// quarvel-bridge, in the installation folder that the DOS emulator shows as a drive; what
// both sides write and read there, with no input or output of its own.
//
// Every file of a request is named NNNNNNNN.EXT: eight of 0-9 and A-Z chosen by the DOS
// program (its request name), upper case, so that the emulator finds each by its exact name.
//   .REQ  the request (DOS writes it; the bridge takes it by deleting it): five lines, each
//         ended by CR LF, and nothing after them:
//           "QUARVEL-BRIDGE 1"
//           the program: "QUARVEL" or "GTUSERNUM"
//           the current directory of the DOS side: "C:\GT" (drive, ":", "\", path)
//           the DOS side's wait limit in seconds: 1 to 3600
//           the command tail as DOS gave it (at most 127 bytes; no CR, LF or NUL)
//   .OUT  the answer (the bridge writes it; DOS reads and deletes it): records of a type
//         byte, a length byte and that many bytes: "O" output of the program, "M" a line of
//         the bridge for the DOS screen, "H" (empty) the bridge still serves the call, "E"
//         (one byte) the end and its exit code.
//   .BRK  Ctrl-C or Ctrl-Break on the DOS side (DOS makes it; the bridge interrupts the run).
// The bridge holds a lock on QBRIDGE.LCK in the folder while it serves it, and a lock on
// each answer it is still writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr std::string_view kBridgeLockFile = "QBRIDGE.LCK";
inline constexpr std::string_view kBridgeRequestMagic = "QUARVEL-BRIDGE 1";
/// The largest request file read; a larger one is refused.
inline constexpr std::size_t kBridgeRequestLimit = 512;
/// The longest command tail DOS gives (the PSP holds 127 bytes and the CR).
inline constexpr std::size_t kDosTailLimit = 127;
inline constexpr unsigned kBridgeWaitDefault = 10, kBridgeWaitLimit = 3600;

/// What a file of the folder is to the bridge.
enum class BridgeFileKind {
  None,     ///< none of the bridge's
  Request,  ///< NNNNNNNN.REQ
  Answer,   ///< NNNNNNNN.OUT
  Stop,     ///< NNNNNNNN.BRK
  Foreign,  ///< ends with ".REQ" in some case, but is no request name
};

/// The kind of the entry `name` of the folder; `id` receives the request name (the eight
/// characters) of the bridge's own kinds.
BridgeFileKind BridgeFileKindOf(std::string_view name, std::string& id);

/// A request as the DOS side wrote it.
struct BridgeRequest {
  std::string program;           ///< "QUARVEL" or "GTUSERNUM"
  std::string currentDirectory;  ///< "C:\GT"
  unsigned waitSeconds = kBridgeWaitDefault;
  std::string tail;              ///< the command tail, bytes as DOS gave them
};

/// Reads a request file's bytes into `request`: "" when it is one, else why not ("the
/// first line is not ...").
std::string ParseBridgeRequest(std::string_view bytes, BridgeRequest& request);

/// The bytes of a request file for `request` (what the DOS programs write).
std::string BridgeRequestBytes(const BridgeRequest& request);

/// The parameters a DOS program reads from its command tail: the words between blanks and
/// tabs, each as it stands (double quotes are characters like others, as on DOS).
std::vector<std::string> DosParameters(std::string_view tail);

/// Record types of an answer.
inline constexpr char kAnswerOutput = 'O', kAnswerMessage = 'M', kAnswerAlive = 'H', kAnswerEnd = 'E';

/// `data` as records of `type` (each of at most 255 bytes; nothing for empty data).
std::string AnswerRecords(char type, std::string_view data);
/// The record that says the bridge still serves the call.
std::string AliveRecord();
/// The last record: the exit code (0 to 255).
std::string EndRecord(unsigned char exitCode);

/// A program's console output as a DOS screen shows it: the UTF-8 that the programs write
/// for the characters of code page 437 back in code page 437 (a character it has no form
/// for, a byte that is no UTF-8, and a control code other than tab, CR and LF become "?"),
/// and a line feed that no carriage return comes before gets one; across the pieces handed
/// in one after the other (a character cut between two pieces included).
class DosScreenOutput {
 public:
  std::string Convert(std::string_view piece);

 private:
  void Put(std::string& out, unsigned char c);
  std::string pending_;  // the start of a character whose end is in the next piece
  bool afterCr_ = false;
};

}  // namespace common
