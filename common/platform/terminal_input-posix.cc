#include "common/platform/terminal_input.h"

#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/platform/signals.h"
#include "common/text/cp437.h"

namespace common {

namespace {

constexpr int kEnd = -1;      // no more bytes
constexpr int kTimeout = -2;  // no byte within the wait

// The wait for the first byte of a key or a line: under the input's idle limit, after which
// the input ends.
constexpr int kWaitIdle = -3;

// Where the bytes come from: the next byte (0..255), kEnd, or kTimeout when `waitMs` >= 0
// passed without one (or, under an idle limit, the idle limit for a `waitMs` of -1). One
// byte can be put back.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  int Next(int waitMs = -1) {
    if (back_ != kTimeout) {
      int b = back_;
      back_ = kTimeout;
      return b;
    }
    return Fetch(waitMs);
  }
  void PutBack(int b) { back_ = b; }

 protected:
  virtual int Fetch(int waitMs) = 0;

 private:
  int back_ = kTimeout;
};

class ScriptSource : public ByteSource {
 public:
  explicit ScriptSource(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  int Fetch(int) override { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : kEnd; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// File descriptor 0. A terminal is read a byte at a time, so that nothing typed ahead is
// taken out of the terminal's hands when it goes back to its own line editing.
class DescriptorSource : public ByteSource {
 public:
  /// `idleLimitMs` > 0: a wait for a byte without a limit of its own ends the input after it.
  DescriptorSource(bool terminal, int idleLimitMs) : terminal_(terminal), idleLimitMs_(idleLimitMs) {}
  bool IdleLimitReached() const { return idleLimitReached_; }

 protected:
  int Fetch(int waitMs) override {
    if (pos_ < got_) return static_cast<unsigned char>(buf_[pos_++]);
    if (ended_) return kEnd;
    const bool idleWait = waitMs < 0 && idleLimitMs_ > 0;
    if (waitMs >= 0 || idleWait) {
      pollfd p{0, POLLIN, 0};
      int r;
      do r = poll(&p, 1, idleWait ? idleLimitMs_ : waitMs);
      while (r < 0 && errno == EINTR);
      if (r == 0 && waitMs == kWaitIdle) {
        idleLimitReached_ = ended_ = true;
        return kEnd;
      }
      if (r == 0) return kTimeout;
    }
    ssize_t n;
    do n = read(0, buf_, terminal_ ? 1 : sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = !terminal_;  // a terminal may give more after a Ctrl-D
      return kEnd;
    }
    got_ = static_cast<std::size_t>(n);
    pos_ = 1;
    return static_cast<unsigned char>(buf_[0]);
  }

 private:
  bool terminal_;
  int idleLimitMs_;
  bool ended_ = false;
  bool idleLimitReached_ = false;
  char buf_[4096];
  std::size_t got_ = 0, pos_ = 0;
};

// The rest of an escape sequence after ESC; `waitMs` tells a lone Escape from a sequence.
Key ReadEscape(ByteSource& src, int waitMs) {
  int b = src.Next(waitMs);
  if (b != '[' && b != 'O') {
    if (b >= 0) src.PutBack(b);
    return {KeyKind::Escape, 0};
  }
  bool ss3 = b == 'O';
  std::string params;
  for (;;) {
    int c = src.Next(waitMs);
    if (c < 0) return {KeyKind::Escape, 0};
    if (!ss3 && ((c >= '0' && c <= '9') || c == ';')) {
      params += static_cast<char>(c);
      if (params.size() > 16) return {KeyKind::Escape, 0};
      continue;
    }
    switch (c) {
      case 'A': return {KeyKind::Up, 0};
      case 'B': return {KeyKind::Down, 0};
      case 'C': return {KeyKind::Right, 0};
      case 'D': return {KeyKind::Left, 0};
      case 'H': return {KeyKind::Home, 0};
      case 'F': return {KeyKind::End, 0};
      case '~': {
        std::string first = params.substr(0, params.find(';'));
        if (first == "1" || first == "7") return {KeyKind::Home, 0};
        if (first == "4" || first == "8") return {KeyKind::End, 0};
        if (first == "5") return {KeyKind::PageUp, 0};
        if (first == "6") return {KeyKind::PageDown, 0};
        return {KeyKind::Character, 0};  // another function key: ignored by the caller
      }
      default: return {KeyKind::Character, 0};
    }
  }
}

// One key from the bytes. Byte 0 stands for "an unknown key" and is skipped.
Key DecodeKey(ByteSource& src, int escapeWaitMs) {
  for (;;) {
    int b = src.Next(kWaitIdle);
    Key key;
    switch (b) {
      case kEnd: return {KeyKind::EndOfInput, 0};
      case '\r': {
        int n = src.Next(escapeWaitMs < 0 ? -1 : 0);
        if (n != '\n' && n >= 0) src.PutBack(n);
        return {KeyKind::Enter, 0};
      }
      case '\n': return {KeyKind::Enter, 0};
      case 0x1B: key = ReadEscape(src, escapeWaitMs); break;
      case 0x7F:
      case 0x08: key = {KeyKind::Backspace, 0}; break;
      case '\t': key = {KeyKind::Tab, 0}; break;
      case 0x03: key = {KeyKind::Interrupt, 0}; break;
      case 0x04: return {KeyKind::EndOfInput, 0};
      default: key = {KeyKind::Character, static_cast<char>(b)}; break;
    }
    if (key.kind == KeyKind::Character && key.ch == 0) continue;
    return key;
  }
}

// A line from the bytes: up to LF, CR LF or CR, or Ctrl-C.
LineRead DecodeLine(ByteSource& src, std::string& line, bool crMayStandAlone) {
  line.clear();
  bool any = false;
  for (;;) {
    int b = src.Next(any ? -1 : kWaitIdle);
    if (b == kEnd) return any ? LineRead::Line : LineRead::Ended;
    if (b == kTimeout) return LineRead::Line;  // a line begun and left unended under an idle limit
    any = true;
    if (b == '\n') return LineRead::Line;
    if (b == 0x03) return LineRead::Interrupted;
    if (b == '\r') {
      if (crMayStandAlone) {
        int n = src.Next();
        if (n != '\n' && n >= 0) src.PutBack(n);
      }
      return LineRead::Line;
    }
    line += static_cast<char>(b);
  }
}

// Text typed at a terminal, from the locale's character set to code page 437 (cp437.h),
// character by character. A byte that cannot be converted (of a character the code page
// lacks, or of no character of the set) stays as typed.
std::string ToCodePage437(const std::string& text) {
  bool plain = true;
  for (unsigned char c : text) plain = plain && c < 128;
  if (plain) return text;
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0)
    return text;
  iconv_t cd = iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  std::string in = text;
  std::size_t pos = 0;
  while (pos < in.size()) {
    char* inp = in.data() + pos;
    size_t inLeft = in.size() - pos;
    unsigned char unit[4];
    char* outp = reinterpret_cast<char*>(unit);
    size_t outLeft = sizeof unit;  // room for one character: iconv stops after it
    iconv(cd, &inp, &inLeft, &outp, &outLeft);
    const std::size_t used = in.size() - pos - inLeft;
    std::optional<unsigned char> c;
    if (used > 0 && outLeft == 0) {
      const char32_t u = char32_t{unit[0]} | char32_t{unit[1]} << 8 | char32_t{unit[2]} << 16 | char32_t{unit[3]} << 24;
      c = UnicodeToCp437(u);
    }
    if (c) {
      out += static_cast<char>(*c);
      pos += used;
    } else {
      out += in[pos++];
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// A terminal mode for the lifetime of the value, restored by the destructor and by a signal
// or exit() that ends the program meanwhile: raw for one key, or the terminal's line
// editing with Ctrl-C as a further line end instead of a signal.
class TerminalMode {
 public:
  enum class Kind { Key, Line };
  explicit TerminalMode(Kind kind) {
    if (tcgetattr(0, &saved_) != 0) return;
    struct termios raw = saved_;
    if (kind == Kind::Key) {
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
    } else {
      raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
      raw.c_cc[VEOL] = 0x03;
    }
    cleanUp_.emplace(RestoreAtEnd, this);
    if (tcsetattr(0, TCSANOW, &raw) != 0) {
      Restore();
      return;
    }
    active_ = true;
  }
  ~TerminalMode() {
    if (active_) Restore();
  }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

 private:
  // Async-signal-safe: only tcsetattr(3).
  static void RestoreAtEnd(void* self) { tcsetattr(0, TCSANOW, &static_cast<TerminalMode*>(self)->saved_); }
  void Restore() {
    tcsetattr(0, TCSANOW, &saved_);
    cleanUp_.reset();
  }
  struct termios saved_ {};
  std::optional<SignalCleanUp> cleanUp_;
  bool active_ = false;
};

// Keys from a pipe or script: a line end right after a key belongs to it.
class StreamInput : public TerminalInput {
 public:
  explicit StreamInput(std::unique_ptr<ByteSource> src, const DescriptorSource* descriptor = nullptr)
      : src_(std::move(src)), descriptor_(descriptor) {}
  bool IsTerminal() const override { return false; }
  bool IdleLimitReached() const override { return descriptor_ != nullptr && descriptor_->IdleLimitReached(); }
  Key ReadKey() override {
    Key key = DecodeKey(*src_, -1);
    if (key.kind != KeyKind::Enter && key.kind != KeyKind::EndOfInput) {
      int n = src_->Next();
      if (n == '\r') {
        int m = src_->Next();
        if (m != '\n' && m >= 0) src_->PutBack(m);
      } else if (n != '\n' && n >= 0) {
        src_->PutBack(n);
      }
    }
    return key;
  }
  LineRead ReadLine(std::string& line) override { return DecodeLine(*src_, line, true); }

 private:
  std::unique_ptr<ByteSource> src_;
  const DescriptorSource* descriptor_;  // src_, when it reads a descriptor
};

class TerminalKeyboard : public TerminalInput {
 public:
  explicit TerminalKeyboard(int idleLimitMs) : src_(true, idleLimitMs) {}
  bool IsTerminal() const override { return true; }
  bool IdleLimitReached() const override { return src_.IdleLimitReached(); }
  // Raw mode stays on from one key to the next, so that keys typed while the screen is
  // drawn are not echoed by the terminal; a line read, the end of the object and a signal
  // end it.
  Key ReadKey() override {
    if (!keyMode_) keyMode_ = std::make_unique<TerminalMode>(TerminalMode::Kind::Key);
    return DecodeKey(src_, 50);
  }
  LineRead ReadLine(std::string& line) override {
    keyMode_.reset();
    // The terminal's line editing ends a line with LF; a CR is an ordinary byte there.
    LineRead result;
    {
      TerminalMode editing(TerminalMode::Kind::Line);
      result = DecodeLine(src_, line, false);
    }
    line = ToCodePage437(line);
    return result;
  }

 private:
  DescriptorSource src_;
  std::unique_ptr<TerminalMode> keyMode_;
};

}  // namespace

std::unique_ptr<TerminalInput> MakeStandardInput(unsigned idleLimitSeconds) {
  const int idleLimitMs = static_cast<int>(std::min<unsigned>(idleLimitSeconds, 24u * 3600u) * 1000u);
  if (isatty(0)) return std::make_unique<TerminalKeyboard>(idleLimitMs);
  auto source = std::make_unique<DescriptorSource>(false, idleLimitMs);
  const DescriptorSource* descriptor = source.get();
  return std::make_unique<StreamInput>(std::move(source), descriptor);
}

std::unique_ptr<TerminalInput> MakeScriptedInput(std::string bytes) {
  return std::make_unique<StreamInput>(std::make_unique<ScriptSource>(std::move(bytes)));
}

}  // namespace common
