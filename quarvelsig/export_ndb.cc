#include "quarvelsig/export_ndb.h"

#include <string_view>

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

// The HEX field of a pattern, or "" with `reason` when the format cannot carry it.
std::string NdbPattern(std::string_view pattern, std::string& reason) {
  const quarvel::CompiledPattern compiled = quarvel::CompilePattern(pattern);
  if (!compiled.canMatch) {
    reason = "no bytes before the first wildcard: quarvel never matches it";
    return "";
  }
  // Without a wildcard the record is its bytes, found anywhere (an odd last digit included).
  if (pattern.find('?') == std::string_view::npos) return LowerHex(compiled.firstRun);
  if (pattern.size() % 2 != 0) {
    reason = "odd length with a wildcard";
    return "";
  }
  std::string hex;
  for (std::size_t i = 0; i < pattern.size(); i += 2) {
    const std::string_view pair = pattern.substr(i, 2);
    if (pair == "??") {
      hex += "??";
      continue;
    }
    const std::string byte = quarvel::LiteralBytes(pair);
    if (byte.empty()) {
      reason = "the pair \"" + std::string(pair) + "\" is neither a byte nor \"??\"";
      return "";
    }
    hex += LowerHex(byte);
  }
  if (hex.size() >= 2 && hex.compare(hex.size() - 2, 2, "??") == 0) {
    reason = "ends with a wildcard";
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
