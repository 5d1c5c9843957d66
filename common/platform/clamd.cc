// The reading of clamd's replies: pure text work, apart from the socket code.
#include "common/platform/clamd.h"

#include "common/text/text.h"

namespace common {

namespace {

constexpr std::string_view kFound = " FOUND";
constexpr std::string_view kError = " ERROR";
constexpr std::string_view kOk = ": OK";
constexpr std::string_view kLimitsExceeded = "Heuristics.Limits.Exceeded";
constexpr std::string_view kStreamLimit = "size limit exceeded";
constexpr std::size_t kShownLength = 200;

// The size test comes first because substr throws when its start lies past the end, and the
// subtraction would wrap for a short text.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The kind needs no setting, as a new ClamdVerdict starts out Failed.
ClamdVerdict Failed(ClamdFailure failure, std::string reason) {
  ClamdVerdict verdict;
  verdict.failure = failure;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

std::string ShownClamdText(std::string_view text) {
  return SafeText(text.substr(0, kShownLength));
}

// The ending decides the kind of reply. For "stream: Eicar FOUND", cutting the suffix leaves
// "stream: Eicar", the separator is at 6 and the name starts at 8.
ClamdVerdict ReadClamdVerdict(std::string_view reply) {
  if (EndsWith(reply, kFound)) {
    const std::string_view found = reply.substr(0, reply.size() - kFound.size());
    const std::size_t colon = found.find(": ");
    // A reply without a separator, or with an empty name after it, is not taken as a detection:
    // "x:  FOUND" leaves "x: ", where 1 + 2 equals the size 3.
    if (colon == std::string_view::npos || colon + 2 == found.size()) {
      return Failed(ClamdFailure::ErrorReply, "clamd answered: " + ShownClamdText(reply));
    }
    const std::string name = ShownClamdText(found.substr(colon + 2));
    if (name.starts_with(kLimitsExceeded)) {
      return Failed(ClamdFailure::SizeLimit, "clamd: the file is over its limits (" + name + ")");
    }
    ClamdVerdict verdict;
    verdict.kind = ClamdVerdict::Kind::Found;
    verdict.signature = name;
    return verdict;
  }
  if (EndsWith(reply, kError)) {
    const ClamdFailure failure =
        reply.find(kStreamLimit) != std::string_view::npos ? ClamdFailure::SizeLimit : ClamdFailure::ErrorReply;
    return Failed(failure, "clamd answered: " + ShownClamdText(reply));
  }
  // Something must precede the suffix, so a bare ": OK" falls through to ErrorReply, and only this
  // branch can yield Clean.
  if (EndsWith(reply, kOk) && reply.size() > kOk.size()) {
    ClamdVerdict verdict;
    verdict.kind = ClamdVerdict::Kind::Clean;
    return verdict;
  }
  return Failed(ClamdFailure::ErrorReply, "clamd answered: " + ShownClamdText(reply));
}

}  // namespace common
