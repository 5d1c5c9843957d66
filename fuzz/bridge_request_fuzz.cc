// The request files that DOS programs write for quarvel-bridge, and the output it sends
// back: a request is either refused or read into a program of the two, a DOS current
// directory without "..", a tail DOS could give, and reads back the same from the bytes
// the DOS programs write for it; the parameters are the tail's words; the output for the
// DOS screen is the same in whatever pieces it comes, holds no control code but tab, CR
// and LF, and every LF follows a CR.
#include <algorithm>

#include "common/text/bridge_protocol.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

QUARVEL_FUZZ_TARGET(bridge_request) {
  fuzz::Input input(data, size);
  const uint8_t seed = input.Byte();
  const std::string bytes = input.Rest();

  common::BridgeRequest request;
  if (common::ParseBridgeRequest(bytes, request).empty()) {
    FUZZ_CHECK(request.program == "QUARVEL" || request.program == "GTUSERNUM");
    FUZZ_CHECK(request.waitSeconds >= 1 && request.waitSeconds <= common::kBridgeWaitLimit);
    FUZZ_CHECK(request.tail.size() <= common::kDosTailLimit);
    FUZZ_CHECK(request.tail.find_first_of(std::string("\0\r\n", 3)) == std::string::npos);
    FUZZ_CHECK(request.currentDirectory.size() >= 3 && request.currentDirectory[1] == ':');
    FUZZ_CHECK((request.currentDirectory + "\\").find("\\..\\") == std::string::npos);
    common::BridgeRequest again;
    FUZZ_CHECK(common::ParseBridgeRequest(common::BridgeRequestBytes(request), again).empty());
    FUZZ_CHECK(again.program == request.program && again.currentDirectory == request.currentDirectory &&
               again.waitSeconds == request.waitSeconds && again.tail == request.tail);
  } else {
    FUZZ_CHECK(request.program.empty());
  }

  std::string joined;
  for (const std::string& word : common::DosParameters(bytes)) {
    FUZZ_CHECK(!word.empty() && word.find_first_of(" \t") == std::string::npos);
    joined += word;
  }
  std::string plain = bytes;
  std::erase_if(plain, [](char c) { return c == ' ' || c == '\t'; });
  FUZZ_CHECK(joined == plain);

  common::DosScreenOutput whole, pieces;
  const std::string shown = whole.Convert(bytes);
  std::string shownInPieces;
  uint8_t step = static_cast<uint8_t>(seed | 1u);
  for (std::size_t pos = 0; pos < bytes.size();) {
    step = static_cast<uint8_t>(step * 37u + 11u);
    const std::size_t n = std::min<std::size_t>(bytes.size() - pos, step % 5 + 1);
    shownInPieces += pieces.Convert(std::string_view(bytes).substr(pos, n));
    pos += n;
  }
  FUZZ_CHECK(shown == shownInPieces);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    FUZZ_CHECK(c >= 32 || c == '\t' || c == '\r' || c == '\n');
    if (c == '\n') FUZZ_CHECK(i > 0 && shown[i - 1] == '\r');
  }
  return 0;
}
