#include "quarvelsig/export_ndb.h"

#include <algorithm>
#include <string_view>

#include "quarvel/signatures/hex.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_engine.h"

namespace quarvelsig {
namespace {

std::string NdbName(const quarvel::SignatureRecord& record) {
  const std::string& field = record.NameField;
  std::string name = field.empty() ? std::string() : field.substr(1);
  for (char& c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return name.empty() ? std::string("unnamed") : name;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return text;
}

// The pair of `pattern` at `i` as the text a reason quotes.
std::string Quoted(std::string_view pattern, std::size_t i) { return "\"" + std::string(pattern.substr(i, 2)) + "\""; }

// The HEX field of a pattern, or "" with `reason` when the format cannot carry it as
// quarvel reads it, or when ClamAV would refuse the line (and with it the whole database).
std::string NdbPattern(std::string_view pattern, std::string& reason) {
  const quarvel::CompiledPattern compiled = quarvel::CompilePattern(pattern);
  if (!compiled.canMatch) {
    reason = "no bytes before the first wildcard: quarvel never matches it";
    return "";
  }
  const bool wildcards = pattern.find('?') != std::string_view::npos;
  if (wildcards && pattern.size() % 2 != 0) {
    reason = "odd length with a wildcard";
    return "";
  }
  // Every pair a byte or "??" (without wildcards an odd last character is one hex digit):
  // quarvel passes over any other pair, which no other scanner does.
  std::string hex;
  std::size_t run = 0, longestRun = 0;
  for (std::size_t i = 0; i < pattern.size(); i += 2) {
    if (i + 1 == pattern.size()) {
      if (!quarvel::IsHexDigit(pattern[i])) {
        reason = "the last character \"" + std::string(1, pattern[i]) + "\" is no hex digit";
        return "";
      }
      hex += LowerHex(std::string(1, static_cast<char>(quarvel::HexDigitValue(pattern[i]))));
      longestRun = std::max(longestRun, ++run);
      continue;
    }
    if (pattern.substr(i, 2) == "??") {
      hex += "??";
      run = 0;
      continue;
    }
    const std::string byte = quarvel::LiteralBytes(pattern.substr(i, 2));
    if (byte.empty()) {
      reason = "the pair " + Quoted(pattern, i) + " is neither a byte nor \"??\"";
      return "";
    }
    hex += LowerHex(byte);
    longestRun = std::max(longestRun, ++run);
  }
  if (wildcards && hex.compare(hex.size() - 2, 2, "??") == 0) {
    reason = "ends with a wildcard";
    return "";
  }
  if (!wildcards && longestRun < kMinPlainBytes) {
    reason = std::to_string(longestRun) + (longestRun == 1 ? " byte" : " bytes") +
             ": ClamAV refuses a signature without wildcards of fewer than " + std::to_string(kMinPlainBytes);
    return "";
  }
  if (wildcards && longestRun < kMinFixedRun) {
    reason = "no " + std::to_string(kMinFixedRun) +
             " bytes in a row between its wildcards: ClamAV refuses a signature with wildcards without them";
    return "";
  }
  return hex;
}

}  // namespace

NdbExport ExportNdb(const std::vector<quarvel::SignatureRecord>& records) {
  NdbExport result;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string reason;
    const std::string hex = NdbPattern(records[i].PatternText, reason);
    if (hex.empty()) {
      result.leftOut.push_back({i, reason});
      continue;
    }
    result.text += NdbName(records[i]) + ":0:*:" + hex + "\n";
    ++result.written;
  }
  return result;
}

}  // namespace quarvelsig
