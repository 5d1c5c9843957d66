// One signature of the table, and the limits of the table and of its records. Every other
// part of the system takes these limits from here.
#pragma once

#include <cstddef>

#include "common/text/text.h"

namespace quarvel {

/// The table's room; record lines beyond it are left out (and counted).
inline constexpr std::size_t kMaxSignatures = 1000;
/// Longest pattern text of a record, once its "*d" gaps are expanded.
inline constexpr std::size_t kMaxPatternText = 128;
/// Longest name field of a record: the class letter and the name.
inline constexpr std::size_t kMaxNameField = 30;

/// One decoded signature: the pattern (hex pairs, "??" wildcards) and the name field (the
/// class letter, "V" virus or any other trojan, then the name).
struct SignatureRecord {
  common::BoundedText<kMaxPatternText> PatternText;
  common::BoundedText<kMaxNameField> NameField;
};

}  // namespace quarvel
