// Test support for the signature room: signature files built from record texts, tables of
// patterns, and the random tables and blocks of the differential tests of the scan engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/dos_lines.h"
#include "quarvel/signatures/signature_record.h"

namespace quarvel::test_support {

/// The bytes of a signature file: free-text lines 1..5, a header titled `title` whose count
/// word is the number of records, the record lines, each CR LF. The header states
/// `checksum`, or when it is not given the sum that the file's lines give.
std::string SignatureFileBytes(const std::vector<std::string>& recordTexts, std::string_view title = "Test signatures",
                               std::optional<int64_t> checksum = std::nullopt);

/// The same with line 6 holding exactly `headerText` (scrambled), no checksum added.
std::string SignatureFileWithHeader(const std::vector<std::string>& recordTexts, std::string_view headerText);

/// The bytes of these values (0..255).
std::string Bytes(std::initializer_list<int> values);

/// Upper-case hex pairs of `bytes` (lower case when `lower`).
std::string Hex(std::string_view bytes, bool lower = false);

/// A table of records with these pattern texts, each named "VTest".
std::vector<SignatureRecord> Table(const std::vector<std::string>& patterns);

/// A source that gives `chunks` and then fails with `error`, or ends when `error` is 0.
class ScriptedSource : public common::ByteSource {
 public:
  ScriptedSource(std::vector<std::string> chunks, int error) : chunks_(std::move(chunks)), error_(error) {}
  long Read(char* buf, std::size_t n) override {
    if (next_ == chunks_.size()) return error_ != 0 ? -1 : 0;
    std::string& chunk = chunks_[next_];
    const std::size_t take = std::min(n, chunk.size());
    chunk.copy(buf, take);
    chunk.erase(0, take);
    if (chunk.empty()) ++next_;
    return static_cast<long>(take);
  }
  int LastError() const override { return next_ == chunks_.size() ? error_ : 0; }

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  int error_;
};

/// A seeded source of random choices.
class Random {
 public:
  explicit Random(uint64_t seed) : gen_(seed) {}
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(gen_); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  /// A byte of the first `alphabet` letters from "A" (any byte when `alphabet` is 256).
  char Byte(int alphabet) { return static_cast<char>(alphabet >= 256 ? Below(256) : 0x41 + Below(alphabet)); }

 private:
  std::mt19937_64 gen_;
};

/// A pattern text: mostly hex pairs cut from `data` (so it often occurs), with wildcards,
/// odd lengths, invalid pairs, single "?" and changed bytes thrown in.
std::string RandomPattern(Random& r, const std::string& data, int alphabet);

/// A block: random bytes of a small or full alphabet, with the bytes of some records planted
/// (their wildcards filled at random), at the start, the end or anywhere.
std::string RandomBlock(Random& r, const std::vector<SignatureRecord>& table, int alphabet);

}  // namespace quarvel::test_support
