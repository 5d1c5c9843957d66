// A contestant of the benchmark (bench/run), never part of the programs: the signature scan
// done with Hyperscan (Debian's libhyperscan-dev), block by block as quarvel reads a file
// (blocks of 65,521 bytes), with the same hits as quarvel's record test. Hyperscan finds
// where patterns occur anywhere; the record test tries only the first occurrence of a
// pattern's first run, so each candidate Hyperscan reports is confirmed by that rule.
//
//   quarvelbench-hyperscan records SIGFILE FILE...     each record one expression ("??" any
//       byte, gaps as many), reported once per block; a hit is confirmed by finding the
//       first run's first occurrence (memmem) and testing the rest there
//   quarvelbench-hyperscan first-runs SIGFILE FILE...  the distinct first runs as literals,
//       each reported once per block at its first occurrence, where its records are tested
//
// Prints a line per hit as quarvelbench-scan does ("FILE: NAME Virus") and on standard
// error the seconds of the scan ("seconds 0.123456 bytes N"), without the start, the load
// of the signature file and the compile of the database.
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/platform/text_file.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_engine.h"
#include "quarvel/signatures/signature_file.h"

namespace {

struct Record {
  quarvel::CompiledPattern compiled;
  std::size_t span = 0;  // bytes from the first run's start that must lie in the block
  bool plain = false;    // no wildcard: an occurrence anywhere is a hit
};

// The record test at the first occurrence `at` of the first run.
bool RestStands(const Record& r, std::string_view block, std::size_t at) {
  if (at > block.size() || r.span > block.size() - at) return false;
  for (const quarvel::CompiledPattern::Check& c : r.compiled.checks) {
    if (std::memcmp(block.data() + at + c.offset, c.bytes.data(), c.bytes.size()) != 0) return false;
  }
  return true;
}

// The expression of a record: its bytes escaped, each wildcard byte "." (with DOTALL), runs of
// wildcards as ".{n}".
std::string ExpressionOf(const Record& r) {
  std::vector<int> bytes(r.span, -1);
  for (std::size_t i = 0; i < r.compiled.firstRun.size(); ++i) bytes[i] = static_cast<unsigned char>(r.compiled.firstRun[i]);
  for (const auto& c : r.compiled.checks) {
    for (std::size_t i = 0; i < c.bytes.size(); ++i) bytes[c.offset + i] = static_cast<unsigned char>(c.bytes[i]);
  }
  std::string expression;
  char hex[16];
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] >= 0) {
      std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]);
      expression += hex;
      ++i;
      continue;
    }
    std::size_t gap = 0;
    while (i < bytes.size() && bytes[i] < 0) ++gap, ++i;
    expression += gap == 1 ? "." : ".{" + std::to_string(gap) + "}";
  }
  return expression;
}

struct Context {
  std::string_view block;
  std::vector<char> reported;  // per id: reported in this block
  std::vector<uint32_t> ids;   // reported ids of this block
  std::vector<std::size_t> at; // per id: where (end of the match)
};

int OnMatch(unsigned int id, unsigned long long, unsigned long long to, unsigned int, void* data) {
  auto* context = static_cast<Context*>(data);
  if (!context->reported[id]) {
    context->reported[id] = 1;
    context->ids.push_back(id);
    context->at[id] = static_cast<std::size_t>(to);
  }
  return 0;
}

int Usage() {
  std::cerr << "usage: quarvelbench-hyperscan records|first-runs SIGFILE FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || (args[0] != "records" && args[0] != "first-runs")) return Usage();
  const bool byRecords = args[0] == "records";

  quarvel::SignatureFileReader reader;
  common::TextFileReader sig;
  if (!sig.Open(args[1]).ok()) {
    std::cerr << "quarvelbench-hyperscan: cannot read " << args[1] << "\n";
    return 2;
  }
  while (!sig.Eof()) reader.AddLine(sig.ReadLine());
  sig.Close();
  const std::vector<quarvel::SignatureRecord>& table = reader.Records();

  std::vector<Record> records(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    Record& r = records[i];
    r.compiled = quarvel::CompilePattern(table[i].PatternText);
    r.span = r.compiled.firstRun.size();
    for (const auto& c : r.compiled.checks) r.span = std::max(r.span, c.offset + c.bytes.size());
    r.plain = r.compiled.checks.empty();
  }

  // The database: an expression per record, or a literal per distinct first run.
  std::vector<std::string> texts;
  std::vector<unsigned> ids, flags;
  std::vector<std::vector<std::size_t>> recordsOfRun;
  std::map<std::string, unsigned> runIds;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].compiled.canMatch) continue;
    if (byRecords) {
      texts.push_back(ExpressionOf(records[i]));
      ids.push_back(static_cast<unsigned>(i));
      flags.push_back(HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH);
    } else {
      auto [at, added] = runIds.emplace(records[i].compiled.firstRun, static_cast<unsigned>(texts.size()));
      if (added) {
        texts.push_back(records[i].compiled.firstRun);
        ids.push_back(at->second);
        flags.push_back(HS_FLAG_SINGLEMATCH);
        recordsOfRun.emplace_back();
      }
      recordsOfRun[at->second].push_back(i);
    }
  }
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;
  for (const std::string& t : texts) {
    pointers.push_back(t.c_str());
    lengths.push_back(t.size());
  }
  hs_error_t compiled =
      texts.empty() ? HS_SUCCESS
      : byRecords   ? hs_compile_multi(pointers.data(), flags.data(), ids.data(), static_cast<unsigned>(texts.size()),
                                       HS_MODE_BLOCK, nullptr, &database, &error)
                    : hs_compile_lit_multi(pointers.data(), flags.data(), ids.data(), lengths.data(),
                                           static_cast<unsigned>(texts.size()), HS_MODE_BLOCK, nullptr, &database, &error);
  if (compiled != HS_SUCCESS) {
    std::cerr << "quarvelbench-hyperscan: the database does not compile: " << (error ? error->message : "?") << "\n";
    return 2;
  }
  hs_scratch_t* scratch = nullptr;
  if (database != nullptr && hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
    std::cerr << "quarvelbench-hyperscan: no scratch\n";
    return 2;
  }

  Context context;
  const std::size_t idCount = byRecords ? records.size() : texts.size();
  context.reported.assign(idCount, 0);
  context.at.assign(idCount, 0);
  std::vector<std::size_t> hits;
  std::string out, buffer;
  uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t f = 2; f < args.size(); ++f) {
    std::ifstream file(args[f], std::ios::binary);
    if (!file) {
      std::cerr << "quarvelbench-hyperscan: cannot open " << args[f] << "\n";
      return 2;
    }
    buffer.resize(quarvel::kReadBufferSize);
    for (;;) {
      file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<std::size_t>(file.gcount());
      if (got == 0) break;
      total += got;
      const std::string_view block(buffer.data(), got);
      context.block = block;
      for (uint32_t id : context.ids) context.reported[id] = 0;
      context.ids.clear();
      if (database != nullptr) hs_scan(database, block.data(), static_cast<unsigned>(got), 0, scratch, OnMatch, &context);
      hits.clear();
      for (uint32_t id : context.ids) {
        if (byRecords) {
          const Record& r = records[id];
          if (r.plain) {
            hits.push_back(id);
            continue;
          }
          const std::string& run = r.compiled.firstRun;
          const void* found = memmem(block.data(), block.size(), run.data(), run.size());
          const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
          if (RestStands(r, block, at)) hits.push_back(id);
        } else {
          const std::size_t at = context.at[id] - texts[id].size();
          for (std::size_t i : recordsOfRun[id]) {
            if (RestStands(records[i], block, at)) hits.push_back(i);
          }
        }
      }
      std::sort(hits.begin(), hits.end());
      for (std::size_t hit : hits) out += args[f] + ": " + quarvel::DisplayName(table[hit]) + "\n";
      if (got < buffer.size()) break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "seconds %.6f bytes %llu\n", seconds, static_cast<unsigned long long>(total));
  hs_free_scratch(scratch);
  hs_free_database(database);
  return out.empty() ? 0 : 1;
}
