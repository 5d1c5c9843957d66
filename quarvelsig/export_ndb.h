// The records of a signature file as body signatures of the ".ndb" format of other
// scanners, one a line:
//   NAME:0:*:HEX
// NAME the record's name (characters other than letters, digits, ".", "-" and "_" become
// "_"), 0 for any kind of file, * for any offset, HEX the pattern: two lower-case hex digits
// a byte, "??" a byte of any value (a "*d" gap of the source is already d such bytes).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quarvel/signatures/signature_record.h"

namespace quarvelsig {

/// A record the format cannot carry as quarvel reads it, and why.
struct NdbLeftOut {
  std::size_t record = 0;  ///< index in the table
  std::string reason;
};

struct NdbExport {
  std::string text;                  ///< the lines, each ended by LF
  std::size_t written = 0;
  std::vector<NdbLeftOut> leftOut;
};

/// ClamAV 1.4 refuses a whole database for one line whose pattern is too short: one without
/// wildcards needs this many bytes, one with wildcards this many fixed bytes in a row.
inline constexpr std::size_t kMinPlainBytes = 3;
inline constexpr std::size_t kMinFixedRun = 2;

/// The ".ndb" lines of `records` in table order. Left out, each with its reason: a pattern
/// that quarvel can never match (no bytes before its first wildcard), one that begins or
/// ends with a wildcard, one with a pair that is neither two hex digits nor "??" (quarvel
/// passes over such a pair, the format has no such token; `quarvelsig build` refuses
/// them), and one ClamAV refuses: under kMinPlainBytes bytes without wildcards, no run of
/// kMinFixedRun fixed bytes with them.
NdbExport ExportNdb(const std::vector<quarvel::SignatureRecord>& records);

}  // namespace quarvelsig
