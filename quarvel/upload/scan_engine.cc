#include "quarvel/upload/scan_engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quarvel/upload/scan.h"
#include "quarvel/upload/signatures.h"

namespace quarvel {
namespace {

constexpr uint32_t kNoRun = UINT32_MAX;
constexpr std::size_t kNotFound = SIZE_MAX;
// Strides a group may sample at; the largest one its shortest run allows is taken.
constexpr std::size_t kStrides[] = {16, 8, 4, 2, 1};

// The largest stride at which a run of `length` bytes always holds a whole window of
// `width` bytes at a sampled position.
std::size_t StrideFor(std::size_t length, std::size_t width) {
  for (std::size_t s : kStrides) {
    if (s + width - 1 <= length) return s;
  }
  return 1;
}

int CeilLog2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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

// ---------------------------------------------------------------- the engine

struct ScanEngine::Impl {
  struct Run {
    std::string bytes;
    std::vector<uint32_t> records;  // ascending
  };
  struct Record {
    uint32_t run = kNoRun;
    std::vector<CompiledPattern::Check> checks;
  };
  // One window of a run: the window's value, the run and the window's shift inside it.
  struct Entry {
    uint32_t hash;
    uint32_t key;
    uint32_t run;
    uint32_t shift;
  };
  // A group of runs read through windows of `width` bytes every `stride` positions.
  struct Group {
    std::size_t width = 4;
    std::size_t stride = 1;
    int bits = 16;        // hash size: the bit table has 2^bits bits
    int bucketBits = 4;   // entries are found by the top bucketBits of the hash
    std::vector<uint64_t> bitTable;
    std::vector<uint32_t> bucketStart;
    std::vector<Entry> entries;  // sorted by hash
    std::size_t runCount = 0;
  };

  std::size_t recordCount = 0;
  std::vector<Record> records;
  std::vector<Run> runs;
  std::array<uint32_t, 256> runOfByte{};
  std::size_t byteRunCount = 0;
  std::vector<Group> groups;

  uint32_t Hash(const Group& g, uint32_t key) const {
    if (g.width == 2) return key;  // 16 bits: the table holds every window exactly
    return (key * 0x9E3779B1u) >> (32 - g.bits);
  }

  void Build(const std::vector<SignatureRecord>& table, std::size_t count);
  void ScanBytes(std::string_view block, ScanScratch& scratch) const;
  template <std::size_t Width>
  void ScanGroup(const Group& g, std::string_view block, ScanScratch& scratch) const;
};

void ScanEngine::Impl::Build(const std::vector<SignatureRecord>& table, std::size_t count) {
  recordCount = std::min(count, table.size());
  records.resize(recordCount);
  runOfByte.fill(kNoRun);

  std::vector<std::pair<std::string, uint32_t>> runIndex;  // sorted by bytes once built
  for (std::size_t i = 0; i < recordCount; ++i) {
    CompiledPattern compiled = CompilePattern(table[i].PatternText);
    if (!compiled.canMatch) continue;
    records[i].checks = std::move(compiled.checks);
    runIndex.emplace_back(std::move(compiled.firstRun), static_cast<uint32_t>(i));
  }
  std::stable_sort(runIndex.begin(), runIndex.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [bytes, record] : runIndex) {
    if (runs.empty() || runs.back().bytes != bytes) runs.push_back(Run{bytes, {}});
    runs.back().records.push_back(record);
    records[record].run = static_cast<uint32_t>(runs.size() - 1);
  }
  for (Run& run : runs) std::sort(run.records.begin(), run.records.end());

  // Groups by window width and stride.
  std::vector<Group> made;
  auto groupFor = [&made](std::size_t width, std::size_t stride) -> Group& {
    for (Group& g : made) {
      if (g.width == width && g.stride == stride) return g;
    }
    made.push_back(Group{});
    made.back().width = width;
    made.back().stride = stride;
    return made.back();
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string& bytes = runs[r].bytes;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() == 1) {
      runOfByte[data[0]] = static_cast<uint32_t>(r);
      ++byteRunCount;
      continue;
    }
    const std::size_t width = bytes.size() < 4 ? 2 : 4;
    const std::size_t stride = StrideFor(bytes.size(), width);
    Group& g = groupFor(width, stride);
    ++g.runCount;
    for (std::size_t shift = 0; shift < stride; ++shift) {
      const uint32_t key = width == 2 ? Load16(data + shift) : Load32(data + shift);
      g.entries.push_back(Entry{0, key, static_cast<uint32_t>(r), static_cast<uint32_t>(shift)});
    }
  }
  for (Group& g : made) {
    g.bits = g.width == 2 ? 16 : std::clamp(CeilLog2(g.entries.size()) + 6, 10, 22);
    g.bucketBits = std::clamp(CeilLog2(g.entries.size()) + 1, 4, g.bits);
    for (Entry& e : g.entries) e.hash = Hash(g, e.key);
    std::sort(g.entries.begin(), g.entries.end(), [](const Entry& a, const Entry& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.run != b.run ? a.run < b.run : a.shift < b.shift;
    });
    g.bitTable.assign((std::size_t{1} << g.bits) / 64 + 1, 0);
    g.bucketStart.assign((std::size_t{1} << g.bucketBits) + 1, 0);
    for (const Entry& e : g.entries) {
      g.bitTable[e.hash >> 6] |= uint64_t{1} << (e.hash & 63);
      ++g.bucketStart[(e.hash >> (g.bits - g.bucketBits)) + 1];
    }
    for (std::size_t b = 1; b < g.bucketStart.size(); ++b) g.bucketStart[b] += g.bucketStart[b - 1];
  }
  // Fewest samples first: a group that samples more often is no more likely to end early.
  std::sort(made.begin(), made.end(), [](const Group& a, const Group& b) { return a.stride > b.stride; });
  groups = std::move(made);
}

// The runs of one byte: their first occurrences in one pass, which ends once all are found.
void ScanEngine::Impl::ScanBytes(std::string_view block, ScanScratch& scratch) const {
  std::size_t pending = byteRunCount;
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  for (std::size_t i = 0; i < block.size() && pending > 0; ++i) {
    const uint32_t run = runOfByte[data[i]];
    if (run == kNoRun || scratch.stamp[run] == scratch.generation) continue;
    scratch.stamp[run] = scratch.generation;
    scratch.first[run] = i;
    scratch.foundRuns.push_back(run);
    --pending;
  }
}

template <std::size_t Width>
void ScanEngine::Impl::ScanGroup(const Group& g, std::string_view block, ScanScratch& scratch) const {
  const std::size_t n = block.size();
  if (n < Width) return;
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t stride = g.stride;
  const int bits = g.bits;
  const int bucketShift = g.bits - g.bucketBits;
  const uint64_t* bitTable = g.bitTable.data();
  std::size_t pending = g.runCount;
  for (std::size_t p = 0; p + Width <= n; p += stride) {
    const uint32_t key = Width == 2 ? Load16(data + p) : Load32(data + p);
    const uint32_t hash = Width == 2 ? key : (key * 0x9E3779B1u) >> (32 - bits);
    if (((bitTable[hash >> 6] >> (hash & 63)) & 1) == 0) continue;
    const uint32_t bucket = hash >> bucketShift;
    for (uint32_t i = g.bucketStart[bucket]; i < g.bucketStart[bucket + 1]; ++i) {
      const Entry& e = g.entries[i];
      if (e.key != key || p < e.shift) continue;
      const std::size_t q = p - e.shift;
      const bool seen = scratch.stamp[e.run] == scratch.generation;
      if (seen && scratch.first[e.run] <= q) continue;
      const std::string& bytes = runs[e.run].bytes;
      if (bytes.size() > n - q || std::memcmp(data + q, bytes.data(), bytes.size()) != 0) continue;
      // Windows at one sample give starts in (p - stride, p]; earlier samples gave earlier
      // starts, so the smallest start verified here is the run's first occurrence.
      scratch.first[e.run] = q;
      if (!seen) {
        scratch.stamp[e.run] = scratch.generation;
        scratch.foundRuns.push_back(e.run);
        --pending;
      }
    }
    if (pending == 0) return;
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
  if (scratch.stamp.size() != e.runs.size()) {
    scratch.stamp.assign(e.runs.size(), 0);
    scratch.first.assign(e.runs.size(), kNotFound);
    scratch.generation = 0;
  }
  if (++scratch.generation == 0) {  // after 2^32 blocks the stamps start again
    std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
    scratch.generation = 1;
  }
  scratch.foundRuns.clear();

  if (e.byteRunCount > 0) e.ScanBytes(block, scratch);
  for (const Impl::Group& g : e.groups) {
    if (g.width == 2) {
      e.ScanGroup<2>(g, block, scratch);
    } else {
      e.ScanGroup<4>(g, block, scratch);
    }
  }

  for (uint32_t run : scratch.foundRuns) {
    const std::size_t at = scratch.first[run];
    for (uint32_t record : e.runs[run].records) {
      const auto& checks = e.records[record].checks;
      const bool all = std::all_of(checks.begin(), checks.end(), [&](const CompiledPattern::Check& c) {
        return StandsAt(block, at + c.offset, c.bytes);
      });
      if (all) hits.push_back(record);
    }
  }
  std::sort(hits.begin(), hits.end());
}

// ---------------------------------------------------------------- in the run

struct ScanEngineHolder {
  ScanEngineHolder(const std::vector<SignatureRecord>& table, std::size_t count)
      : engine(table, count), tableData(table.data()), tableSize(table.size()), count(count) {}
  bool BuiltFrom(const std::vector<SignatureRecord>& table, std::size_t n) const {
    return tableData == table.data() && tableSize == table.size() && count == n;
  }
  ScanEngine engine;
  const SignatureRecord* tableData;
  std::size_t tableSize;
  std::size_t count;
  ScanScratch scratch;
  std::vector<std::size_t> hits;
};

void CountTests(RunState& state, std::size_t count) {
  const int32_t total = (state.BlockCount * state.SignatureCount) & 0xFFFF;
  while (count > 0) {
    // The values TestsDone takes next, up to the wrap of its 16 bits.
    const int32_t from = (state.TestsDone + 1) & 0xFFFF;
    const int32_t span = static_cast<int32_t>(std::min<std::size_t>(count, std::size_t{0x10000} - from));
    const int32_t to = from + span - 1;
    // ShowProgress draws only for values below the total, and only when the percentage
    // (and so the cell count) changes: one call for the first value of each percentage.
    const int32_t last = std::min(to, total - 1);
    if (from <= last) {
      if (last - from < 200) {
        for (int32_t v = from; v <= last; ++v) ShowProgress(state, v, total);
      } else {  // total > 200: the percentage grows by at most 1 from one value to the next
        const int64_t firstPercent = int64_t{from} * 100 / total;
        const int64_t lastPercent = int64_t{last} * 100 / total;
        for (int64_t percent = firstPercent; percent <= lastPercent; ++percent) {
          const int64_t v = std::max<int64_t>(from, (percent * total + 99) / 100);
          ShowProgress(state, static_cast<int32_t>(v), total);
        }
      }
    }
    state.TestsDone = to & 0xFFFF;
    count -= static_cast<std::size_t>(span);
  }
}

void ScanBlockWithEngine(RunState& state, std::string_view block) {
  const std::size_t count = std::min<std::size_t>(state.SignatureCount, state.SignatureTable.size());
  if (!state.ScanEngine || !state.ScanEngine->BuiltFrom(state.SignatureTable, count)) {
    state.ScanEngine = std::make_shared<ScanEngineHolder>(state.SignatureTable, count);
  }
  ScanEngineHolder& holder = *state.ScanEngine;
  holder.engine.Scan(block, holder.scratch, holder.hits);
  std::size_t tested = 0;
  for (std::size_t record : holder.hits) {
    CountTests(state, record - tested);
    ReportSignatureHit(state, state.SignatureTable[record]);
    CountTests(state, 1);
    tested = record + 1;
  }
  CountTests(state, count - tested);
}

}  // namespace quarvel
