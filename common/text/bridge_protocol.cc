/*
 * Turns bytes into the bridge's terms and back: folder names into kinds, request files into
 * fields, answers into records and program output into DOS screen text. ParseBridgeRequest cuts
 * the lines off one by one through TakeLine and then judges each field, so BridgeRequestBytes must
 * write the same lines in the same order. Only DosScreenOutput keeps state between calls: an
 * output stream needs an object of its own, with its pieces handed in in order.
 */
#include "common/text/bridge_protocol.h"

#include <optional>

#include "common/text/cp437.h"
#include "common/text/text.h"

namespace common {

namespace {

constexpr std::string_view kRequestExtension = ".REQ";
constexpr std::size_t kIdLength = 8;
// DOS's current directory: the drive, ":\", and at most 64 characters of path.
constexpr std::size_t kDirectoryLimit = 3 + 64;

bool IsIdChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The next line of `bytes` from `pos`, which must end with CR LF: false when there is none.
bool TakeLine(std::string_view bytes, std::size_t& pos, std::string_view& line) {
  // A lone CR or LF does not end a line but stays inside it, so the caller has to check each field
  // for them. On failure `pos` and `line` stay as they were.
  const std::size_t end = bytes.find("\r\n", pos);
  if (end == std::string_view::npos) return false;
  line = bytes.substr(pos, end - pos);
  pos = end + 2;
  return true;
}

// The bytes are read as unsigned so that code page 437 letters from 128 up pass; as signed chars
// they would be negative and count as control codes.
bool Printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return false;
  }
  return true;
}

// "" when `dir` is a current directory as DOS gives it, else why not.
std::string CheckDirectory(std::string_view dir) {
  // The length test comes first because the three index reads depend on it.
  if (dir.size() < 3 || dir[0] < 'A' || dir[0] > 'Z' || dir[1] != ':' || dir[2] != '\\')
    return "the current directory does not begin with a drive letter and \":\\\"";
  if (dir.size() > kDirectoryLimit) return "the current directory is longer than DOS allows";
  if (!Printable(dir)) return "the current directory holds a control character";
  std::string_view rest = dir.substr(3);
  if (rest.find_first_of(":/") != std::string_view::npos) return "the current directory holds \":\" or \"/\"";
  // The root "C:\" leaves nothing to check. One backslash at the end passes too: "C:\GT\" gives
  // the part "GT" and then an empty rest, while "C:\GT\\X" gives an empty part and is refused.
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return "the current directory holds an empty, \".\" or \"..\" part";
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return "";
}

}  // namespace

BridgeFileKind BridgeFileKindOf(std::string_view name, std::string& id) {
  id.clear();
  // Worked out before the strict checks, so that each of their exits can tell a misnamed request
  // from an unrelated file.
  const bool requestLike =
      name.size() >= kRequestExtension.size() &&
      EqualsIgnoringAsciiCase(name.substr(name.size() - kRequestExtension.size()), kRequestExtension);
  if (name.size() != kIdLength + 4 || name[kIdLength] != '.') return requestLike ? BridgeFileKind::Foreign : BridgeFileKind::None;
  for (char c : name.substr(0, kIdLength)) {
    if (!IsIdChar(c)) return requestLike ? BridgeFileKind::Foreign : BridgeFileKind::None;
  }
  const std::string_view extension = name.substr(kIdLength);
  BridgeFileKind kind = BridgeFileKind::None;
  if (extension == kRequestExtension) kind = BridgeFileKind::Request;
  else if (extension == ".OUT") kind = BridgeFileKind::Answer;
  else if (extension == ".BRK") kind = BridgeFileKind::Stop;
  else return requestLike ? BridgeFileKind::Foreign : BridgeFileKind::None;
  // Set only here, so `id` stays empty for None and Foreign.
  id = std::string(name.substr(0, kIdLength));
  return kind;
}

std::string ParseBridgeRequest(std::string_view bytes, BridgeRequest& request) {
  if (bytes.size() > kBridgeRequestLimit) return "larger than " + Decimal(kBridgeRequestLimit) + " bytes";
  std::size_t pos = 0;
  std::string_view magic, program, directory, wait, tail;
  if (!TakeLine(bytes, pos, magic) || magic != kBridgeRequestMagic)
    return "the first line is not \"" + std::string(kBridgeRequestMagic) + "\"";
  if (!TakeLine(bytes, pos, program) || !TakeLine(bytes, pos, directory) || !TakeLine(bytes, pos, wait) ||
      !TakeLine(bytes, pos, tail))
    return "fewer than five lines ended by CR LF";
  // The tail ends at its first CR LF, so a CR LF meant as part of the tail shows up here as a
  // further line.
  if (pos != bytes.size()) return "more than five lines";
  if (program != "QUARVEL" && program != "GTUSERNUM") {
    // Checked before the name is quoted in the message below, which keeps control characters out
    // of that text.
    if (!Printable(program)) return "the program name holds a control character";
    return "the program \"" + std::string(program) + "\" is neither QUARVEL nor GTUSERNUM";
  }
  if (std::string why = CheckDirectory(directory); !why.empty()) return why;
  unsigned seconds = 0;
  // Four digits give at most 9999, so the sum below cannot overflow. Leading zeros are accepted:
  // "0010" is 10.
  if (wait.empty() || wait.size() > 4) return "the wait limit is not a number of 1 to 4 digits";
  for (char c : wait) {
    if (c < '0' || c > '9') return "the wait limit is not a number of 1 to 4 digits";
    seconds = seconds * 10 + static_cast<unsigned>(c - '0');
  }
  if (seconds < 1 || seconds > kBridgeWaitLimit) return "the wait limit is not 1 to " + Decimal(kBridgeWaitLimit) + " s";
  if (tail.size() > kDosTailLimit) return "the command tail is longer than DOS allows";
  // The length 3 is needed: the set begins with a NUL, and without it the view would be empty.
  if (tail.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
    return "the command tail holds a NUL, CR or LF";
  // The fields are filled only after every check has passed, so a refused request leaves `request`
  // untouched.
  request.program = std::string(program);
  request.currentDirectory = std::string(directory);
  request.waitSeconds = seconds;
  request.tail = std::string(tail);
  return "";
}

// Checks nothing: a CR LF within a field would move every line after it.
std::string BridgeRequestBytes(const BridgeRequest& request) {
  return std::string(kBridgeRequestMagic) + "\r\n" + request.program + "\r\n" + request.currentDirectory + "\r\n" +
         Decimal(request.waitSeconds) + "\r\n" + request.tail + "\r\n";
}

std::vector<std::string> DosParameters(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    const std::size_t start = tail.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    // A word that runs to the end of the tail has no blank after it; the minimum turns npos into
    // the tail's size.
    const std::size_t end = std::min(tail.find_first_of(" \t", start), tail.size());
    words.emplace_back(tail.substr(start, end - start));
    pos = end;
  }
  return words;
}

std::string AnswerRecords(char type, std::string_view data) {
  std::string records;
  while (!data.empty()) {
    // The length must fit the record's single length byte.
    const std::size_t n = std::min<std::size_t>(data.size(), 255);
    records += type;
    records += static_cast<char>(n);
    records += data.substr(0, n);
    data.remove_prefix(n);
  }
  return records;
}

// Built from a list of characters, because a string literal would end at the zero length byte.
std::string AliveRecord() { return std::string{kAnswerAlive, '\0'}; }

std::string EndRecord(unsigned char exitCode) { return std::string{kAnswerEnd, '\1', static_cast<char>(exitCode)}; }

// The test for LF uses the character before it, so `afterCr_` is updated last. It outlives the
// call, which keeps a CR and LF that arrive in separate pieces from becoming CR CR LF.
void DosScreenOutput::Put(std::string& out, unsigned char c) {
  if (c == '\n' && !afterCr_) out += '\r';
  if (c < 32 && c != '\t' && c != '\r' && c != '\n') c = '?';
  out += static_cast<char>(c);
  afterCr_ = c == '\r';
}

std::string DosScreenOutput::Convert(std::string_view piece) {
  const std::string text = pending_ + std::string(piece);
  pending_.clear();
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t u = 0;
    const std::size_t n = DecodeUtf8(text, pos, u);
    if (n > 0) {
      const std::optional<unsigned char> c = UnicodeToCp437(u);
      Put(out, c ? *c : '?');
      pos += n;
      continue;
    }
    // A lead byte whose continuation bytes so far are all there is: the rest comes next.
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Bytes that can start no character (80 to C1, F5 and up) get length 1 and so are never held
    // back.
    const std::size_t length = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    // E2 95 at the end of the text is cut: three bytes are due, two are there and the second is a
    // continuation byte. E2 followed by "(" is not, as no later byte can complete it. At most
    // three bytes are ever held back.
    bool cut = length > 1 && text.size() - pos < length;
    for (std::size_t i = pos + 1; cut && i < text.size(); ++i) cut = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (cut) {
      pending_ = text.substr(pos);
      break;
    }
    // Only one byte is given up, so the next one is tried as a start of its own: C3 "(" becomes
    // "?(".
    Put(out, '?');
    ++pos;
  }
  return out;
}

}  // namespace common
