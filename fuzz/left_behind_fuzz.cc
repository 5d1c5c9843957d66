// The ledger of uploads left behind (HostDirectory + "HELD-UL.zup"), which tells a run whose
// uploads the ones in the upload directory are. The first byte picks one of three inputs.
//  - Entries made from the bytes are written and read back as the same entries about the
//    same folder (a control character, which no name of the walk holds, written as "?").
//  - Any bytes read as a ledger give entries with a name and a kind, which written again
//    read back the same.
//  - The sweep of a run: a ledger of earlier entries for uploads that lie in the upload
//    directory (or no longer, or under another size or date), the walk's marks, holds and
//    put-aways of this run. Marked, the ledger names every upload of the walk once, an earlier
//    entry kept as it was and every other as this caller's cut-off one; an upload is an
//    earlier call's (never billed to this caller) exactly when an earlier entry for that very
//    file is a hold or another caller's; at the walk's end the ledger holds this run's holds
//    whose files are still there, with their last reasons, an earlier one with its caller
//    and date, and no ledger is left when there are none; no upload file is touched.
#include <algorithm>
#include <cstdint>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/test_support/fake_console.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/state/activity_log.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/state/left_behind.h"
#include "quarvel/state/run_state.h"

namespace {

using quarvel::LeftBehindUpload;
using Kind = LeftBehindUpload::Kind;

constexpr uint32_t kTime = 0x179553C0u;  // 21 December 1991, 10:30:00

// A field as the ledger holds it.
std::string Written(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = '?';
  }
  return text;
}

LeftBehindUpload WrittenEntry(LeftBehindUpload entry) {
  entry.since = Written(entry.since);
  entry.caller = Written(entry.caller);
  entry.name = Written(entry.name);
  entry.reason = Written(entry.reason);
  return entry;
}

bool Same(const LeftBehindUpload& a, const LeftBehindUpload& b) {
  return a.kind == b.kind && a.size == b.size && a.dosTime == b.dosTime && a.since == b.since &&
         a.caller == b.caller && a.name == b.name && a.reason == b.reason;
}

bool Same(const std::vector<LeftBehindUpload>& a, const std::vector<LeftBehindUpload>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return Same(x, y);
         });
}

uint64_t Number(fuzz::Input& input) {
  uint64_t value = 0;
  for (int i = input.Byte() % 9; i > 0; --i) value = value << 8 | input.Byte();
  return value;
}

void CheckWrittenEntries(fuzz::Input& input) {
  const std::string directory = input.Piece(80);
  std::vector<LeftBehindUpload> entries(input.Byte() % 6);
  for (LeftBehindUpload& entry : entries) {
    entry.kind = input.Bool() ? Kind::Held : Kind::CutOff;
    entry.size = Number(input) >> 1;  // a file's size (off_t) is below 2^63
    entry.dosTime = static_cast<uint32_t>(Number(input));
    entry.since = input.Piece(20);
    entry.caller = input.Piece(40);
    entry.name = input.Piece(40);
    if (entry.name.empty()) entry.name = "GAME.ZIP";  // the walk hands on no nameless upload
    entry.reason = input.Piece(80);
  }
  std::string back;
  const std::vector<LeftBehindUpload> read = quarvel::ParseLeftBehind(quarvel::LeftBehindText(directory, entries), back);
  FUZZ_CHECK(back == Written(directory));
  std::vector<LeftBehindUpload> expected;
  for (const LeftBehindUpload& entry : entries) expected.push_back(WrittenEntry(entry));
  FUZZ_CHECK(Same(read, expected));
}

void CheckAnyLedger(const std::string& bytes) {
  std::string directory;
  const std::vector<LeftBehindUpload> entries = quarvel::ParseLeftBehind(bytes, directory);
  for (const LeftBehindUpload& entry : entries) {
    FUZZ_CHECK(!entry.name.empty());
    FUZZ_CHECK(entry.kind == Kind::Held || entry.kind == Kind::CutOff);
  }
  const std::string text = quarvel::LeftBehindText(directory, entries);
  std::string again;
  const std::vector<LeftBehindUpload> reread = quarvel::ParseLeftBehind(text, again);
  FUZZ_CHECK(again == Written(directory));
  std::vector<LeftBehindUpload> expected;
  for (const LeftBehindUpload& entry : entries) expected.push_back(WrittenEntry(entry));
  FUZZ_CHECK(Same(reread, expected));
  FUZZ_CHECK(quarvel::LeftBehindText(again, reread) == text);
}

// ---- the sweep of a run ----

// Upload names of one folder: case apart, blanks, a byte of code page 437.
const char* const kNames[] = {"GAME.ZIP", "game.zip", "A.ARJ", "MY GAME.7Z", "\x90T\x90.ZIP", "B.ZIP"};
const char* const kCallers[] = {"JOHN SMITH", "ANN OTHER"};

// The first entry of `entries` for the file `name` of `size` bytes and date-time `dosTime`.
const LeftBehindUpload* EntryFor(const std::vector<LeftBehindUpload>& entries, const std::string& name,
                                 uint64_t size, uint32_t dosTime) {
  for (const LeftBehindUpload& entry : entries) {
    if (entry.name == name && entry.size == size && entry.dosTime == dosTime) return &entry;
  }
  return nullptr;
}

std::vector<LeftBehindUpload> LedgerOnDisk(const std::string& path, const std::string& uploads) {
  std::string directory;
  std::vector<LeftBehindUpload> entries = quarvel::ParseLeftBehind(fuzz::ReadFile(path), directory);
  FUZZ_CHECK(directory == uploads);
  return entries;
}

void CheckSweep(fuzz::Input& input) {
  const std::string root = fuzz::FreshScratchDirectory();
  common::test_support::FakeConsole console(false);
  quarvel::RunState state;
  std::string message;
  common::MakeDirectory(root + "/PROG");
  common::MakeDirectory(root + "/GT");
  quarvel::SetProgramLocation(state, root + "/PROG/quarvel", message);
  quarvel::SetHostDirectory(state, root + "/GT/", message);
  state.console = &console;
  state.ActivityLogFile = root + "/PROG/quarvel.LOG";
  state.CallerLogFile = root + "/PROG/quarvel.TMP";
  state.SysopLogFile = root + "/PROG/quarvel.sop";
  state.CallerFullName = kCallers[0];
  const std::string uploads = root + "/GT/UPLOAD";
  common::MakeDirectory(uploads);

  // The uploads lying in the upload directory.
  struct Lying {
    std::string name, bytes;
    uint32_t dosTime;
  };
  std::vector<Lying> lying;
  for (int n = input.Byte() % 6; n > 0; --n) {
    const std::string name = kNames[input.Byte() % std::size(kNames)];
    if (std::any_of(lying.begin(), lying.end(), [&](const Lying& l) { return l.name == name; })) continue;
    const uint8_t shape = input.Byte();
    const Lying upload{name, std::string(shape % 8, 'u'), (shape & 8) != 0 ? kTime + 2 : kTime};
    const std::string path = common::JoinHost(uploads, upload.name);
    fuzz::WriteFile(path, upload.bytes);
    common::SetFileTime(path, upload.dosTime);
    lying.push_back(upload);
  }
  // An earlier run's ledger: entries for those uploads, or for files of that name that are
  // not there (another size or date, gone), about this folder or another.
  std::vector<LeftBehindUpload> written(input.Byte() % 6);
  for (LeftBehindUpload& entry : written) {
    const uint8_t shape = input.Byte();
    entry.kind = (shape & 1) != 0 ? Kind::Held : Kind::CutOff;
    entry.name = kNames[(shape >> 1) % std::size(kNames)];
    const auto there = std::find_if(lying.begin(), lying.end(), [&](const Lying& l) { return l.name == entry.name; });
    entry.size = there != lying.end() ? there->bytes.size() : 3;
    entry.dosTime = there != lying.end() ? there->dosTime : kTime;
    if ((shape & 16) != 0) entry.size += 1;
    if ((shape & 32) != 0) entry.dosTime += 2;
    entry.since = "01/01/27";
    entry.caller = kCallers[(shape >> 6) & 1];
    if (entry.kind == Kind::Held) entry.reason = input.Piece(40);
  }
  const bool aboutThisFolder = input.Bool();
  const std::string ledger = quarvel::LeftBehindPath(state);
  fuzz::WriteFile(ledger, quarvel::LeftBehindText(aboutThisFolder ? uploads : root + "/OTHER", written) +
                              input.Piece(60));  // and lines no run writes

  quarvel::LoadLeftBehind(state, uploads);
  std::string about;
  std::vector<LeftBehindUpload> earlier = quarvel::ParseLeftBehind(fuzz::ReadFile(ledger), about);
  if (about != uploads) earlier.clear();
  FUZZ_CHECK(Same(state.LeftBehind.earlier, earlier));

  std::vector<common::DirEntry> candidates;
  common::SearchDirectory(uploads, "*.*", candidates);
  quarvel::MarkCallInProgress(state, candidates);
  const std::string today = quarvel::TodayText(state);
  if (candidates.empty()) {
    FUZZ_CHECK(!common::FileExists(ledger));
  } else {
    const std::vector<LeftBehindUpload> marked = LedgerOnDisk(ledger, uploads);
    FUZZ_CHECK(marked.size() == candidates.size());
    for (std::size_t i = 0; i < std::min(marked.size(), candidates.size()); ++i) {
      const common::DirEntry& candidate = candidates[i];
      const LeftBehindUpload* before = EntryFor(earlier, candidate.name, candidate.size, candidate.dosTime);
      LeftBehindUpload expected{Kind::CutOff, candidate.size, candidate.dosTime, today, kCallers[0], candidate.name, ""};
      FUZZ_CHECK(Same(marked[i], before != nullptr ? WrittenEntry(*before) : WrittenEntry(expected)));
    }
  }

  // The walk: each upload held (once or twice), put away, or held and then gone.
  struct Held {
    std::string name, reason;
  };
  std::vector<Held> held;
  std::vector<std::string> gone;
  for (const common::DirEntry& candidate : candidates) {
    state.UploadName = candidate.name;
    state.CurrentUpload = common::UpperCase(uploads + "/" + candidate.name);
    state.UploadHostPath = common::JoinHost(uploads, candidate.name);
    state.UploadTime = candidate.dosTime;
    const LeftBehindUpload* before = EntryFor(earlier, candidate.name, candidate.size, candidate.dosTime);
    const bool earlierCall = before != nullptr && (before->kind == Kind::Held || before->caller != kCallers[0]);
    FUZZ_CHECK(quarvel::BeginLeftBehindCheck(state) == earlierCall);
    FUZZ_CHECK(state.LeftBehind.currentIsEarlier == earlierCall);
    const uint8_t fate = input.Byte();
    for (int holds = fate % 3; holds > 0; --holds) {
      const std::string reason = input.Piece(30);
      quarvel::HoldUpload(state, reason);
      auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.name == candidate.name; });
      if (it == held.end()) held.push_back({candidate.name, reason});
      else it->reason = reason;
      FUZZ_CHECK(quarvel::IsHeldThisRun(state, candidate.name));
    }
    if (fate % 3 == 0 || (fate & 4) != 0) {  // put away (or moved off by another's hand)
      common::DeleteFile(state.UploadHostPath);
      gone.push_back(candidate.name);
    }
    quarvel::EndLeftBehindCheck(state);
    FUZZ_CHECK(!state.LeftBehind.currentIsEarlier);
  }

  quarvel::EndLeftBehindWalk(state);
  std::vector<LeftBehindUpload> expected;
  for (const Held& h : held) {
    if (std::find(gone.begin(), gone.end(), h.name) != gone.end()) continue;
    const auto upload = std::find_if(lying.begin(), lying.end(), [&](const Lying& l) { return l.name == h.name; });
    const LeftBehindUpload* before = EntryFor(earlier, h.name, upload->bytes.size(), upload->dosTime);
    LeftBehindUpload entry{Kind::Held, upload->bytes.size(), upload->dosTime, today, kCallers[0], h.name, h.reason};
    if (before != nullptr) {
      entry.since = before->since;
      entry.caller = before->caller;
    }
    expected.push_back(WrittenEntry(entry));
  }
  if (expected.empty()) {
    FUZZ_CHECK(!common::FileExists(ledger));
  } else {
    FUZZ_CHECK(Same(LedgerOnDisk(ledger, uploads), expected));
  }
  // The ledger never touches an upload.
  for (const Lying& upload : lying) {
    if (std::find(gone.begin(), gone.end(), upload.name) != gone.end()) continue;
    FUZZ_CHECK(fuzz::ReadFile(common::JoinHost(uploads, upload.name)) == upload.bytes);
  }
}

}  // namespace

QUARVEL_FUZZ_TARGET(left_behind) {
  fuzz::Input input(data, size);
  switch (input.Byte() % 3) {
    case 0:
      CheckWrittenEntries(input);
      break;
    case 1:
      CheckAnyLedger(input.Rest());
      break;
    default:
      CheckSweep(input);
      break;
  }
  return 0;
}
