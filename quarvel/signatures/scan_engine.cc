#include "quarvel/signatures/scan_engine.h"

#include <algorithm>
#include <map>

#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_first_runs.h"
#include "quarvel/signatures/scan_kernels.h"
#include "quarvel/signatures/scan_pattern.h"
#include "quarvel/signatures/scan_plan.h"
#include "quarvel/signatures/scan_sampled_pass.h"
#include "quarvel/signatures/scan_state.h"

namespace quarvel {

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

ScanScratch::ScanScratch() : state(new State) {}
ScanScratch::~ScanScratch() = default;
ScanScratch::ScanScratch(ScanScratch&&) noexcept = default;
ScanScratch& ScanScratch::operator=(ScanScratch&&) noexcept = default;

struct ScanEngine::Impl {
  std::size_t recordCount = 0;
  scan::PatternSet patterns;                        // distinct patterns that can match
  std::vector<std::vector<uint32_t>> recordsOfPattern;  // ascending
  std::vector<std::string> runs;                    // distinct first runs
  std::vector<uint32_t> runOfPattern;
  std::vector<bool> allFixed;                       // per pattern: no wildcard
  scan::Plan plan;
  scan::FirstBytes firstBytes;
  scan::FirstPairs firstPairs;
  std::vector<scan::SampledPass> passes;
  std::size_t groupCount = 0;

  void Build(const std::vector<SignatureRecord>& table, std::size_t count);
};

void ScanEngine::Impl::Build(const std::vector<SignatureRecord>& table, std::size_t count) {
  recordCount = std::min(count, table.size());
  std::map<scan::FixedBytes, uint32_t> patternOf;
  std::map<std::string, uint32_t> runOf;
  for (std::size_t i = 0; i < recordCount; ++i) {
    const CompiledPattern compiled = CompilePattern(table[i].PatternText);
    if (!compiled.canMatch) continue;
    const scan::FixedBytes bytes = scan::FixedBytesOf(compiled);
    auto [at, added] = patternOf.emplace(bytes, static_cast<uint32_t>(patterns.size()));
    if (added) {
      patterns.Add(bytes);
      recordsOfPattern.emplace_back();
      allFixed.push_back(scan::AllFixed(bytes));
      const std::string run = scan::FirstRunOf(bytes);
      auto [r, newRun] = runOf.emplace(run, static_cast<uint32_t>(runs.size()));
      if (newRun) runs.push_back(run);
      runOfPattern.push_back(r->second);
    }
    recordsOfPattern[at->second].push_back(static_cast<uint32_t>(i));
  }

  plan = scan::ChoosePlan(patterns);
  for (uint32_t p : plan.byFirstByte) firstBytes.Add(static_cast<uint8_t>(patterns.Bytes(p)[0]));
  std::vector<uint32_t> pairRuns;
  for (uint32_t p : plan.byFirstPair) pairRuns.push_back(runOfPattern[p]);
  std::sort(pairRuns.begin(), pairRuns.end());
  pairRuns.erase(std::unique(pairRuns.begin(), pairRuns.end()), pairRuns.end());
  if (!pairRuns.empty()) firstPairs.Build(runs, pairRuns);
  for (const scan::Plan::Pass& p : plan.passes) {
    passes.emplace_back();
    passes.back().Build(patterns, p.patterns, p.width, p.stride, groupCount);
    groupCount += passes.back().GroupCount();
  }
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
  if (!scratch.state) scratch.state.reset(new ScanScratch::State);
  ScanScratch::State& s = *scratch.state;
  if (s.patternStamp.size() != e.patterns.size() || s.groupStamp.size() != e.groupCount ||
      s.runFirst.size() != e.runs.size()) {
    s.patternStamp.assign(e.patterns.size(), 0);
    s.patternFirst.assign(e.patterns.size(), 0);
    s.groupStamp.assign(e.groupCount, 0);
    s.groupLeft.assign(e.groupCount, 0);
    s.groupHorizon.assign(e.groupCount, 0);
    s.runFirst.assign(e.runs.size(), SIZE_MAX);
    s.generation = 0;
  }
  if (++s.generation == 0) {  // after 2^32 blocks the stamps start again
    std::fill(s.patternStamp.begin(), s.patternStamp.end(), 0);
    std::fill(s.groupStamp.begin(), s.groupStamp.end(), 0);
    s.generation = 1;
  }
  s.found.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  auto hit = [&](uint32_t pattern) {
    hits.insert(hits.end(), e.recordsOfPattern[pattern].begin(), e.recordsOfPattern[pattern].end());
  };

  // Patterns tested where their first run first occurs.
  if (!e.firstBytes.empty()) {
    e.firstBytes.Find(data, n, s.byteFirst.data());
    for (uint32_t p : e.plan.byFirstByte) {
      const std::size_t at = s.byteFirst[static_cast<uint8_t>(e.patterns.Bytes(p)[0])];
      if (at != SIZE_MAX && e.patterns.StandsAt(p, data, n, at)) hit(p);
    }
  }
  if (!e.firstPairs.empty()) {
    e.firstPairs.Find(data, n, s.runFirst.data());
    for (uint32_t p : e.plan.byFirstPair) {
      const std::size_t at = s.runFirst[e.runOfPattern[p]];
      if (at != SIZE_MAX && e.patterns.StandsAt(p, data, n, at)) hit(p);
    }
  }

  // Patterns found where they first stand: they match unless their first run begins before.
  for (const scan::SampledPass& pass : e.passes) pass.Scan(e.patterns, data, n, s);
  s.asked.clear();
  for (uint32_t p : s.found) {
    if (e.allFixed[p]) {
      hit(p);
      continue;
    }
    const uint32_t run = e.runOfPattern[p];
    auto at = std::find_if(s.asked.begin(), s.asked.end(), [run](const scan::RunBelow& a) { return a.run == run; });
    if (at == s.asked.end()) {
      s.asked.push_back({run, s.patternFirst[p], SIZE_MAX});
    } else {
      at->limit = std::max(at->limit, s.patternFirst[p]);
    }
  }
  if (!s.asked.empty()) {
    scan::FindRunsBelow(data, n, e.runs, s.asked);
    for (uint32_t p : s.found) {
      if (e.allFixed[p]) continue;
      const uint32_t run = e.runOfPattern[p];
      const auto at = std::find_if(s.asked.begin(), s.asked.end(), [run](const scan::RunBelow& a) { return a.run == run; });
      if (at->first >= s.patternFirst[p]) hit(p);
    }
  }
  std::sort(hits.begin(), hits.end());
}

void UseVectorInstructionsInScans(bool use) { scan::SetVectorScans(use); }

}  // namespace quarvel
