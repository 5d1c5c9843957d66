#include "quarvel/signatures/scan_engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_base.h"
#include "quarvel/signatures/scan_block_search.h"
#include "quarvel/signatures/scan_first_runs.h"
#include "quarvel/signatures/scan_kernels.h"
#include "quarvel/signatures/scan_plan.h"
#include "quarvel/signatures/scan_sampled_pass.h"
#include "quarvel/signatures/scan_sweeps.h"

namespace quarvel {

using namespace scan;

namespace {

// Literal bytes must stand at `position` of the block, entirely inside it (an empty run
// needs only its position inside the block), as the record test demands.
bool StandsAt(std::string_view block, std::size_t position, std::string_view bytes) {
  return position <= block.size() && bytes.size() <= block.size() - position &&
         std::memcmp(block.data() + position, bytes.data(), bytes.size()) == 0;
}

}  // namespace

CompiledPattern CompilePattern(std::string_view pattern) {
  CompiledPattern compiled;
  const std::size_t firstWildcard = pattern.find('?');
  if (firstWildcard == std::string_view::npos) {
    compiled.firstRun = LiteralBytes(pattern);
    // An odd last character is one hex digit: the pair "0" + that character.
    if (pattern.size() % 2 == 1) compiled.firstRun += LiteralBytes(std::string("0") + pattern.back());
    compiled.canMatch = !compiled.firstRun.empty();
    return compiled;
  }
  compiled.firstRun = LiteralBytes(pattern.substr(0, firstWildcard - firstWildcard % 2));
  if (compiled.firstRun.empty()) return compiled;
  compiled.canMatch = true;

  // The same walk as the record test (PatternMatches), with positions counted from the
  // occurrence. It is written out twice on purpose: the record test stays the independent
  // reference the engine is compared against.
  const std::size_t pair = pattern.find("??");
  std::size_t position = (pair == std::string_view::npos ? firstWildcard : pair) / 2;
  std::string_view rest = pattern.substr(firstWildcard);
  for (;;) {
    while (!rest.empty() && rest.front() == '?') {
      rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
      ++position;
    }
    const std::size_t next = rest.find('?');
    if (next == std::string_view::npos) {
      compiled.checks.push_back({position, LiteralBytes(rest)});
      return compiled;
    }
    compiled.checks.push_back({position, LiteralBytes(rest.substr(0, next - next % 2))});
    position += next / 2;
    rest.remove_prefix(next);
  }
}

struct ScanEngine::Impl {
  struct Record {
    uint32_t anchor = kNone;  // the run whose occurrence gates the record
    uint32_t lazy = kNone;    // the first run, looked for by a plain search, when it is not the anchor
    std::vector<CompiledPattern::Check> checks;
  };

  std::size_t recordCount = 0;
  std::vector<Record> records;
  std::vector<std::string> runs;                   // distinct anchors
  std::vector<std::vector<uint32_t>> recordsOfRun;  // ascending
  std::vector<std::string> lazyRuns;               // distinct first runs that anchor nothing
  std::array<uint32_t, 256> runOfByte{};
  std::size_t byteRunCount = 0;
  NibbleSweep<2> pairSweep;
  NibbleSweep<3> tripleSweep;
  SampledPass narrow;  // windows of 2 bytes
  SampledPass wide;    // windows of 4 bytes
  std::size_t groupCount = 0;

  void Build(const std::vector<SignatureRecord>& table, std::size_t count);
};

void ScanEngine::Impl::Build(const std::vector<SignatureRecord>& table, std::size_t count) {
  recordCount = std::min(count, table.size());
  records.resize(recordCount);
  runOfByte.fill(kNone);

  // Each record is anchored on its longest run (the first run when no other is longer):
  // where that run does not occur at all, the record cannot match.
  std::vector<CompiledPattern> compiled(recordCount);
  std::vector<std::size_t> longest(recordCount, 0);
  for (std::size_t i = 0; i < recordCount; ++i) {
    compiled[i] = CompilePattern(table[i].PatternText);
    if (!compiled[i].canMatch) continue;
    longest[i] = compiled[i].firstRun.size();
    for (const CompiledPattern::Check& c : compiled[i].checks) longest[i] = std::max(longest[i], c.bytes.size());
    // A record of runs of 1 to 3 bytes that begins with one byte is anchored on that byte:
    // a pass that ends once all its bytes are found costs less than a look at every position
    // for a short run.
    if (compiled[i].firstRun.size() == 1 && longest[i] <= 3) longest[i] = 1;
  }

  // Where the runs go: one byte to the byte pass; runs shorter than `pairsTo` (of 2 bytes)
  // to the pair sweep and runs shorter than `triplesTo` (of 3 bytes) to the sweep of 3
  // bytes, while at most kMaxSweepKeys keys serve each; runs shorter than `wideFrom` to the
  // pass of 2-byte windows, whose stride is the shortest of them less 1; the rest to the pass
  // of 4-byte windows, whose stride is the shortest of them less 3. The lengths are chosen
  // by a rough cost of the passes per byte on bytes at random.
  const Plan plan = ChoosePlan(compiled, longest);
  const std::size_t wideFrom = plan.wideFrom;

  // The first run anchors when it is the longest, or when it is no shorter than the
  // shortest run the 4-byte pass looks for anyway: its stride stays.
  std::size_t firstAnchors = SIZE_MAX;
  for (std::size_t i = 0; i < recordCount; ++i) {
    if (longest[i] >= wideFrom) firstAnchors = std::min(firstAnchors, longest[i]);
  }
  std::vector<std::pair<std::string, uint32_t>> anchors;
  std::vector<std::pair<std::string, uint32_t>> lazy;
  for (std::size_t i = 0; i < recordCount; ++i) {
    if (!compiled[i].canMatch) continue;
    Record& record = records[i];
    const std::string* anchor = &compiled[i].firstRun;
    if (anchor->size() < longest[i] && anchor->size() < firstAnchors) {
      for (const CompiledPattern::Check& c : compiled[i].checks) {
        if (c.bytes.size() == longest[i]) {
          anchor = &c.bytes;
          break;
        }
      }
    }
    anchors.emplace_back(*anchor, static_cast<uint32_t>(i));
    if (anchor != &compiled[i].firstRun) lazy.emplace_back(compiled[i].firstRun, static_cast<uint32_t>(i));
    record.checks = std::move(compiled[i].checks);
  }
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [bytes, record] : anchors) {
    if (runs.empty() || runs.back() != bytes) {
      runs.push_back(bytes);
      recordsOfRun.emplace_back();
    }
    recordsOfRun.back().push_back(record);
    records[record].anchor = static_cast<uint32_t>(runs.size() - 1);
  }
  std::sort(lazy.begin(), lazy.end());
  for (auto& [bytes, record] : lazy) {
    if (lazyRuns.empty() || lazyRuns.back() != bytes) lazyRuns.push_back(bytes);
    records[record].lazy = static_cast<uint32_t>(lazyRuns.size() - 1);
  }

  std::vector<uint32_t> pairRuns, tripleRuns, narrowRuns, wideRuns;
  std::size_t shortestNarrow = SIZE_MAX, shortestWide = SIZE_MAX;
  for (uint32_t r = 0; r < runs.size(); ++r) {
    const std::size_t length = runs[r].size();
    if (length == 1) {
      runOfByte[static_cast<uint8_t>(runs[r][0])] = r;
      ++byteRunCount;
    } else if (length < plan.pairsTo) {
      pairRuns.push_back(r);
    } else if (length < plan.triplesTo) {
      tripleRuns.push_back(r);
    } else if (length < wideFrom) {
      narrowRuns.push_back(r);
      shortestNarrow = std::min(shortestNarrow, length);
    } else {
      wideRuns.push_back(r);
      shortestWide = std::min(shortestWide, length);
    }
  }
  if (!pairRuns.empty()) pairSweep.Build(runs, pairRuns);
  if (!tripleRuns.empty()) tripleSweep.Build(runs, tripleRuns);
  if (!narrowRuns.empty()) narrow.Build(runs, narrowRuns, 2, std::min(kMaxStride, shortestNarrow - 1), 0);
  if (!wideRuns.empty()) wide.Build(runs, wideRuns, 4, std::min(kMaxStride, shortestWide - 3), narrow.groups.size());
  groupCount = narrow.groups.size() + wide.groups.size();
}

ScanEngine::ScanEngine(const std::vector<SignatureRecord>& table, std::size_t count) : impl_(new Impl) {
  impl_->Build(table, count);
}
ScanEngine::~ScanEngine() = default;
ScanEngine::ScanEngine(ScanEngine&&) noexcept = default;
ScanEngine& ScanEngine::operator=(ScanEngine&&) noexcept = default;

std::size_t ScanEngine::RecordCount() const { return impl_->recordCount; }

void ScanEngine::Scan(std::string_view block, ScanScratch& scratch, std::vector<std::size_t>& hits) const {
  const Impl& e = *impl_;
  hits.clear();
  if (scratch.stamp.size() != e.runs.size() || scratch.lazyStamp.size() != e.lazyRuns.size() ||
      scratch.groupStamp.size() != e.groupCount) {
    scratch.stamp.assign(e.runs.size(), 0);
    scratch.first.assign(e.runs.size(), 0);
    scratch.lazyStamp.assign(e.lazyRuns.size(), 0);
    scratch.lazyFirst.assign(e.lazyRuns.size(), 0);
    scratch.groupStamp.assign(e.groupCount, 0);
    scratch.groupLeft.assign(e.groupCount, 0);
    scratch.groupLast.assign(e.groupCount, 0);
    scratch.generation = 0;
  }
  if (++scratch.generation == 0) {  // after 2^32 blocks the stamps start again
    std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
    std::fill(scratch.lazyStamp.begin(), scratch.lazyStamp.end(), 0);
    std::fill(scratch.groupStamp.begin(), scratch.groupStamp.end(), 0);
    scratch.generation = 1;
  }
  scratch.foundRuns.clear();

  BlockSearch search(block, scratch, e.runs);
  if (e.byteRunCount > 0) search.Bytes(e.runOfByte, e.byteRunCount);
  if (!e.pairSweep.empty()) search.Sweep(e.pairSweep);
  if (!e.tripleSweep.empty()) search.Sweep(e.tripleSweep);
  if (!e.narrow.empty()) search.Sampled<2>(e.narrow);
  if (!e.wide.empty()) search.Sampled<4>(e.wide);

  // The records whose anchor was found and whose first run is another run: the first
  // occurrences of those first runs, all found at once.
  scratch.lazyAsked.clear();
  for (uint32_t run : scratch.foundRuns) {
    for (uint32_t index : e.recordsOfRun[run]) {
      const uint32_t lazy = e.records[index].lazy;
      if (lazy == kNone || scratch.lazyStamp[lazy] == scratch.generation) continue;
      scratch.lazyStamp[lazy] = scratch.generation;
      scratch.lazyAsked.push_back(lazy);
    }
  }
  if (!scratch.lazyAsked.empty()) {
    FindFirstRuns(reinterpret_cast<const unsigned char*>(block.data()), block.size(), e.lazyRuns, scratch.lazyAsked,
                  scratch.lazyFirst, scratch.pairBits);
  }

  for (uint32_t run : scratch.foundRuns) {
    for (uint32_t index : e.recordsOfRun[run]) {
      const Impl::Record& record = e.records[index];
      // The record test starts where its first run first occurs.
      const std::size_t at = record.lazy != kNone ? scratch.lazyFirst[record.lazy] : scratch.first[run];
      if (at == SIZE_MAX) continue;
      const bool all = std::all_of(record.checks.begin(), record.checks.end(), [&](const CompiledPattern::Check& c) {
        return StandsAt(block, at + c.offset, c.bytes);
      });
      if (all) hits.push_back(index);
    }
  }
  std::sort(hits.begin(), hits.end());
}

void UseVectorInstructionsInScans(bool use) { scan::UseAvx2(use); }

}  // namespace quarvel
