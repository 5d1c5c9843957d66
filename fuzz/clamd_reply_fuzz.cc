// clamd's replies, which a file's bytes, clamd's database or whatever listens at the socket
// shape. The first byte says what the rest is.
//  - Even: one reply. Its verdict is what its bytes say: clean only for "<object>: OK",
//    found only for "<object>: <name> FOUND" with that name as shown (and not clamd's note of
//    a file over its limits), over a limit only where the reply says so; a failure always
//    has its reason; nothing shown holds a control character.
//  - Odd: a session with a clamd of our own making (test_clamd.h, ScriptedPeer) that answers
//    each request with the next answer of the rest: the version and the commands, the probe
//    of descriptors, then any bytes (replies cut short, run together, numbered wrong, longer
//    than any clamd writes). Each of one to three files gets a verdict, and every one that
//    is not a failure is what a whole reply (ended by its NUL, no longer than the longest
//    reply that is read) on a session's connection says under the file's own request
//    number; where every request reached the peer, under the number its file went with.
//    The version, when given, is the text before the commands of the first answer.
#include <algorithm>
#include <chrono>

#include "common/platform/clamd.h"
#include "common/platform/disk.h"
#include "common/test_support/test_clamd.h"
#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace {

using common::ClamdFailure;
using common::ClamdVerdict;
using Kind = ClamdVerdict::Kind;
using Peer = common::test_support::ScriptedPeer;

bool Ends(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool Plain(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

void CheckVerdict(std::string_view reply) {
  const ClamdVerdict verdict = common::ReadClamdVerdict(reply);
  FUZZ_CHECK(Plain(verdict.signature) && Plain(verdict.reason));
  switch (verdict.kind) {
    case Kind::Clean:
      FUZZ_CHECK(Ends(reply, ": OK") && reply.size() > 4);
      FUZZ_CHECK(verdict.signature.empty() && verdict.failure == ClamdFailure::None);
      break;
    case Kind::Found: {
      FUZZ_CHECK(Ends(reply, " FOUND") && verdict.failure == ClamdFailure::None);
      const std::string_view found = reply.substr(0, reply.size() - 6);
      const std::size_t colon = found.find(": ");
      FUZZ_CHECK(colon != std::string_view::npos && colon + 2 < found.size());
      if (colon == std::string_view::npos) break;
      FUZZ_CHECK(verdict.signature == common::ShownClamdText(found.substr(colon + 2)));
      FUZZ_CHECK(!verdict.signature.empty() && !verdict.signature.starts_with("Heuristics.Limits.Exceeded"));
      break;
    }
    case Kind::Failed:
      FUZZ_CHECK(verdict.failure != ClamdFailure::None && !verdict.reason.empty() && verdict.signature.empty());
      if (verdict.failure == ClamdFailure::SizeLimit) {
        FUZZ_CHECK((Ends(reply, " ERROR") && reply.find("size limit exceeded") != std::string_view::npos) ||
                   (Ends(reply, " FOUND") && reply.find(": Heuristics.Limits.Exceeded") != std::string_view::npos));
      }
      break;
  }
}

bool SameVerdict(const ClamdVerdict& a, const ClamdVerdict& b) {
  return a.kind == b.kind && a.signature == b.signature;
}

// The replies a connection's bytes hold whole: each up to its NUL (the bytes after the last
// one are a reply cut short), with the number a session's reply begins with ("<n>: "), or 0.
struct Reply {
  unsigned number = 0;
  std::string text;  // after the number
  bool tooLong = false;
};

std::vector<Reply> WholeReplies(const std::string& bytes) {
  std::vector<Reply> replies;
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    const std::string_view reply = std::string_view(bytes).substr(start, end - start);
    Reply read;
    read.tooLong = reply.size() > common::kClamdLongestReply;
    std::size_t digits = 0;
    while (digits < reply.size() && digits < 9 && reply[digits] >= '0' && reply[digits] <= '9') {
      read.number = read.number * 10 + static_cast<unsigned>(reply[digits] - '0');
      ++digits;
    }
    if (digits == 0 || reply.substr(digits, 2) != ": ") read.number = 0;
    read.text = std::string(reply.substr(read.number == 0 ? 0 : digits + 2));
    replies.push_back(std::move(read));
  }
  return replies;
}

void CheckSession(fuzz::Input& input) {
  const uint8_t options = input.Byte();
  const bool descriptors = (options & 1) != 0;
  const bool askVersion = (options & 2) != 0;
  const std::size_t files = 1 + (options >> 2) % 3;
  const bool backwards = (options & 16) != 0;
  std::vector<Peer::Answer> answers;
  while (answers.size() < 12) {
    const uint8_t shape = input.Byte();
    std::string bytes = input.Piece();
    if (bytes.empty() && shape == 0) break;
    // A reply longer than any clamd writes: the piece with blanks in its middle, just over
    // the longest reply that is read, and with its NUL after it or not.
    if ((shape & 2) != 0) {
      const std::size_t length = common::kClamdLongestReply + 1 + 16 * (shape >> 4);
      if (bytes.size() < length) bytes.insert(bytes.size() / 2, length - bytes.size(), ' ');
      if ((shape & 4) != 0) bytes += '\0';
    }
    answers.push_back({bytes, (shape & 1) != 0});
  }

  Peer peer(answers);
  common::ClamdOptions clamdOptions;
  clamdOptions.socket = peer.Socket();
  clamdOptions.timeLimit = std::chrono::seconds(5);
  clamdOptions.passDescriptors = descriptors;
  const std::string root = fuzz::FreshScratchDirectory();
  std::vector<ClamdVerdict> verdicts(files);
  std::string version;
  common::ClamdStatus versionStatus;
  {
    common::ClamdSession session(clamdOptions);
    if (askVersion) versionStatus = session.Version(version);
    std::vector<common::File> open(files);
    std::vector<common::ClamdSession::Ticket> tickets;
    for (std::size_t i = 0; i < files; ++i) {
      fuzz::WriteFile(root + "/F" + std::to_string(i), "file " + std::to_string(i));
      open[i].Open(root + "/F" + std::to_string(i), common::File::Mode::Read);
      tickets.push_back(session.Submit(open[i]));
    }
    for (std::size_t n = 0; n < files; ++n) {
      const std::size_t i = backwards ? files - 1 - n : n;
      verdicts[i] = session.Collect(tickets[i]);
    }
  }
  const std::vector<Peer::Connection> seen = peer.Finish();

  if (askVersion && versionStatus.ok()) {
    FUZZ_CHECK(!seen.empty() && seen[0].commands.size() == 1 && seen[0].commands[0] == "zVERSIONCOMMANDS");
    if (seen.empty()) return;
    const std::string reply = seen[0].sent.substr(0, seen[0].sent.find('\0'));
    FUZZ_CHECK(reply.size() <= common::kClamdLongestReply);
    FUZZ_CHECK(version == common::ShownClamdText(reply.substr(0, reply.find("| COMMANDS:"))));
  }
  // The requests that came whole to a session, in order (which connection, which number),
  // and every number a file may have had on a session's connection.
  std::vector<std::pair<std::size_t, unsigned>> requests, numbers;
  std::vector<std::vector<Reply>> replies(seen.size());
  for (std::size_t c = 0; c < seen.size(); ++c) {
    if (seen[c].commands.empty() || seen[c].commands[0] != "zIDSESSION") continue;
    for (unsigned n = 1; n <= seen[c].scans; ++n) requests.emplace_back(c, n);
    for (unsigned n = 1; n <= files; ++n) numbers.emplace_back(c, n);
    replies[c] = WholeReplies(seen[c].sent);
  }
  // A whole reply that is not too long, numbered `number` on connection `c`: the first one.
  auto said = [&](std::size_t c, unsigned number, const ClamdVerdict& verdict) {
    for (const Reply& reply : replies[c]) {
      if (reply.number != number) continue;
      return !reply.tooLong && SameVerdict(common::ReadClamdVerdict(reply.text), verdict);
    }
    return false;
  };
  const bool known = requests.size() == files;
  std::vector<bool> used(numbers.size(), false);
  for (std::size_t i = 0; i < files; ++i) {
    const ClamdVerdict& verdict = verdicts[i];
    FUZZ_CHECK(Plain(verdict.signature) && Plain(verdict.reason));
    if (verdict.kind == Kind::Failed) {
      FUZZ_CHECK(verdict.failure != ClamdFailure::None && !verdict.reason.empty());
      continue;
    }
    if (known) {
      FUZZ_CHECK(said(requests[i].first, requests[i].second, verdict));
      continue;
    }
    // Some request did not come whole (the connection was closed under it): the verdict is
    // still a whole reply's, under a number of its own.
    bool found = false;
    for (std::size_t r = 0; r < numbers.size() && !found; ++r) {
      if (!used[r] && said(numbers[r].first, numbers[r].second, verdict)) found = used[r] = true;
    }
    FUZZ_CHECK(found);
  }
}

}  // namespace

QUARVEL_FUZZ_TARGET(clamd_reply) {
  fuzz::Input input(data, size);
  if ((input.Byte() & 1) == 0) {
    CheckVerdict(input.Rest());
  } else {
    CheckSession(input);
  }
  return 0;
}
