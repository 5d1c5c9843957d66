#include "quarvel/signatures/scan_engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quarvel/signatures/matcher.h"

namespace quarvel {
namespace {

constexpr uint32_t kNoRun = UINT32_MAX;
constexpr std::size_t kNotFound = SIZE_MAX;
// The widest sampling: more shifts per run would only fill the tables.
constexpr std::size_t kMaxStride = 16;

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
  // A byte string the pass looks for: the anchor run of one or more records.
  struct Run {
    std::string bytes;
    std::vector<uint32_t> records;  // ascending
  };
  struct Record {
    uint32_t run = kNoRun;  // its anchor run
    bool anchorIsFirst = true;
    std::string firstRun;  // kept only when the anchor is another run
    std::vector<CompiledPattern::Check> checks;
  };
  // One window of a run: the window's hash and value, the run and the window's shift in it.
  struct Entry {
    uint32_t hash;
    uint32_t key;
    uint32_t run;
    uint32_t shift;
  };
  // The runs read through windows of one width: a table of bits over the windows' hashes,
  // and the entries found by the top bucketBits of a hash.
  struct Windows {
    int bits = 16;
    int bucketBits = 4;
    std::vector<uint64_t> bitTable;
    std::vector<uint32_t> bucketStart;
    std::vector<Entry> entries;  // sorted by hash
    bool empty() const { return entries.empty(); }
  };

  std::size_t recordCount = 0;
  std::vector<Record> records;
  std::vector<Run> runs;
  std::array<uint32_t, 256> runOfByte{};
  std::size_t byteRunCount = 0;
  std::size_t passRunCount = 0;  // runs of 2 bytes or more
  std::size_t stride = 1;
  Windows windows2;  // runs shorter than stride + 3: windows of 2 bytes, the table holds each exactly
  Windows windows4;  // the others: windows of 4 bytes, hashed

  static uint32_t Hash4(uint32_t key, int bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

  void Build(const std::vector<SignatureRecord>& table, std::size_t count);
  static void Finish(Windows& w, int bits, bool hashed);
  void ScanBytes(std::string_view block, ScanScratch& scratch) const;
  template <bool With2>
  void ScanPass(std::string_view block, ScanScratch& scratch) const;
  template <bool With2>
  uint64_t SampleBits(const unsigned char* data, std::size_t p) const;
  bool Sample(const unsigned char* data, std::size_t p, std::string_view block, ScanScratch& scratch,
              std::size_t& pending) const;
  bool Candidates(const Windows& w, uint32_t key, uint32_t hash, std::size_t p, std::string_view block,
                  ScanScratch& scratch, std::size_t& pending) const;
  bool Candidate(const Entry& e, std::size_t p, std::string_view block, ScanScratch& scratch,
                 std::size_t& pending) const;
};

void ScanEngine::Impl::Build(const std::vector<SignatureRecord>& table, std::size_t count) {
  recordCount = std::min(count, table.size());
  records.resize(recordCount);
  runOfByte.fill(kNoRun);

  // Each record is anchored on its longest run (the first run when no other is longer):
  // where that run does not occur at all, the record cannot match, and long runs let the
  // pass sample sparsely. Only when the anchor occurs is the first run's first occurrence
  // looked for and the record verified there.
  std::vector<std::pair<std::string, uint32_t>> anchors;
  for (std::size_t i = 0; i < recordCount; ++i) {
    CompiledPattern compiled = CompilePattern(table[i].PatternText);
    if (!compiled.canMatch) continue;
    Record& record = records[i];
    std::size_t anchor = SIZE_MAX;  // index of the check whose run anchors, or none
    std::size_t longest = compiled.firstRun.size();
    for (std::size_t c = 0; c < compiled.checks.size(); ++c) {
      if (compiled.checks[c].bytes.size() > longest) {
        longest = compiled.checks[c].bytes.size();
        anchor = c;
      }
    }
    record.anchorIsFirst = anchor == SIZE_MAX;
    anchors.emplace_back(record.anchorIsFirst ? compiled.firstRun : compiled.checks[anchor].bytes,
                         static_cast<uint32_t>(i));
    if (!record.anchorIsFirst) record.firstRun = std::move(compiled.firstRun);
    record.checks = std::move(compiled.checks);
  }
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [bytes, record] : anchors) {
    if (runs.empty() || runs.back().bytes != bytes) runs.push_back(Run{bytes, {}});
    runs.back().records.push_back(record);
    records[record].run = static_cast<uint32_t>(runs.size() - 1);
  }

  // One pass samples every `stride` positions, the most the shortest run of 2 bytes or
  // more allows with windows of 2 bytes; runs long enough for it use windows of 4.
  std::size_t shortest = SIZE_MAX;
  for (Run& run : runs) {
    std::sort(run.records.begin(), run.records.end());
    if (run.bytes.size() >= 2) shortest = std::min(shortest, run.bytes.size());
  }
  // Runs of 4 bytes or more go through hashed windows of 4 bytes, which give far fewer
  // samples that turn out to be nothing; so they set the stride when all are that long.
  if (shortest == SIZE_MAX) shortest = 2;
  stride = std::min<std::size_t>(kMaxStride, shortest >= 4 ? shortest - 3 : shortest - 1);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string& bytes = runs[r].bytes;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() == 1) {
      runOfByte[data[0]] = static_cast<uint32_t>(r);
      ++byteRunCount;
      continue;
    }
    ++passRunCount;
    const bool wide = bytes.size() >= stride + 3;
    for (std::size_t shift = 0; shift < stride; ++shift) {
      const uint32_t key = wide ? Load32(data + shift) : Load16(data + shift);
      (wide ? windows4 : windows2).entries.push_back(Entry{0, key, static_cast<uint32_t>(r), static_cast<uint32_t>(shift)});
    }
  }
  Finish(windows2, 16, false);
  Finish(windows4, std::clamp(CeilLog2(windows4.entries.size()) + 6, 10, 22), true);
}

void ScanEngine::Impl::Finish(Windows& w, int bits, bool hashed) {
  w.bits = bits;
  w.bucketBits = std::clamp(CeilLog2(w.entries.size()) + 1, 4, bits);
  for (Entry& e : w.entries) e.hash = hashed ? Hash4(e.key, bits) : e.key;
  std::sort(w.entries.begin(), w.entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.run != b.run ? a.run < b.run : a.shift < b.shift;
  });
  w.bitTable.assign((std::size_t{1} << bits) / 64 + 1, 0);
  w.bucketStart.assign((std::size_t{1} << w.bucketBits) + 1, 0);
  for (const Entry& e : w.entries) {
    w.bitTable[e.hash >> 6] |= uint64_t{1} << (e.hash & 63);
    ++w.bucketStart[(e.hash >> (bits - w.bucketBits)) + 1];
  }
  for (std::size_t b = 1; b < w.bucketStart.size(); ++b) w.bucketStart[b] += w.bucketStart[b - 1];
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

// A window at sample `p` equals the window of entry `e`: the run may start at p - shift.
// Windows at one sample give starts in (p - stride, p] and earlier samples gave earlier
// starts, so the smallest start verified at the first sample that verifies one is the
// run's first occurrence. Returns true when the last pending run was found.
bool ScanEngine::Impl::Candidate(const Entry& e, std::size_t p, std::string_view block, ScanScratch& scratch,
                                 std::size_t& pending) const {
  if (p < e.shift) return false;
  const std::size_t q = p - e.shift;
  const bool seen = scratch.stamp[e.run] == scratch.generation;
  if (seen && scratch.first[e.run] <= q) return false;
  const std::string& bytes = runs[e.run].bytes;
  if (bytes.size() > block.size() - q || std::memcmp(block.data() + q, bytes.data(), bytes.size()) != 0) return false;
  scratch.first[e.run] = q;
  if (seen) return false;
  scratch.stamp[e.run] = scratch.generation;
  scratch.foundRuns.push_back(e.run);
  return --pending == 0;
}

// The entries of `w` whose window is `key` (hash `hash`), as candidates at sample `p`.
// Returns true when the last pending run was found.
bool ScanEngine::Impl::Candidates(const Windows& w, uint32_t key, uint32_t hash, std::size_t p,
                                  std::string_view block, ScanScratch& scratch, std::size_t& pending) const {
  const uint32_t bucket = hash >> (w.bits - w.bucketBits);
  bool done = false;
  for (uint32_t i = w.bucketStart[bucket]; i < w.bucketStart[bucket + 1]; ++i) {
    const Entry& e = w.entries[i];
    if (e.key == key) done = Candidate(e, p, block, scratch, pending) || done;
  }
  return done;
}

// Whether the sample at `p` may start a candidate: the bit of its 4-byte window or, when
// some runs use them, of its 2-byte window is set. A sample costs one or two loads from
// small tables and no branch.
template <bool With2>
inline uint64_t ScanEngine::Impl::SampleBits(const unsigned char* data, std::size_t p) const {
  const uint32_t key = Load32(data + p);
  const uint32_t hash = Hash4(key, windows4.bits);
  const uint64_t bits4 = windows4.bitTable[hash >> 6] >> (hash & 63);
  if (!With2) return bits4;
  const uint32_t key2 = key & 0xFFFF;
  return bits4 | (windows2.bitTable[key2 >> 6] >> (key2 & 63));
}

bool ScanEngine::Impl::Sample(const unsigned char* data, std::size_t p, std::string_view block,
                              ScanScratch& scratch, std::size_t& pending) const {
  const std::size_t n = block.size();
  bool done = false;
  if (p + 4 <= n) {
    const uint32_t key = Load32(data + p);
    const uint32_t hash = Hash4(key, windows4.bits);
    if ((windows4.bitTable[hash >> 6] >> (hash & 63)) & 1) done = Candidates(windows4, key, hash, p, block, scratch, pending);
  }
  const uint32_t key2 = Load16(data + p);
  if ((windows2.bitTable[key2 >> 6] >> (key2 & 63)) & 1) {
    done = Candidates(windows2, key2, key2, p, block, scratch, pending) || done;
  }
  return done;
}

template <bool With2>
void ScanEngine::Impl::ScanPass(std::string_view block, ScanScratch& scratch) const {
  const std::size_t n = block.size();
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t step = stride;
  std::size_t pending = passRunCount;
  std::size_t p = 0;
  // Four samples at a time while all four have their 4-byte windows inside the block; the
  // few that may start a candidate are then taken one by one, in block order.
  while (p + 3 * step + 4 <= n) {
    const uint64_t any = SampleBits<With2>(data, p) | SampleBits<With2>(data, p + step) |
                         SampleBits<With2>(data, p + 2 * step) | SampleBits<With2>(data, p + 3 * step);
    if (any & 1) {
      for (int k = 0; k < 4; ++k, p += step) {
        if (Sample(data, p, block, scratch, pending)) return;
      }
    } else {
      p += 4 * step;
    }
  }
  for (; p + 2 <= n; p += step) {
    if (Sample(data, p, block, scratch, pending)) return;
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
  if (!e.windows2.empty()) {
    e.ScanPass<true>(block, scratch);
  } else if (!e.windows4.empty()) {
    e.ScanPass<false>(block, scratch);
  }

  for (uint32_t run : scratch.foundRuns) {
    for (uint32_t index : e.runs[run].records) {
      const Impl::Record& record = e.records[index];
      // The record test starts where its first run first occurs.
      std::size_t at = scratch.first[run];
      if (!record.anchorIsFirst) {
        at = block.find(record.firstRun);
        if (at == std::string_view::npos) continue;
      }
      const bool all = std::all_of(record.checks.begin(), record.checks.end(), [&](const CompiledPattern::Check& c) {
        return StandsAt(block, at + c.offset, c.bytes);
      });
      if (all) hits.push_back(index);
    }
  }
  std::sort(hits.begin(), hits.end());
}

}  // namespace quarvel
