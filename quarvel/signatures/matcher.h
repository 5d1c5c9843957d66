// The reference matcher: every record tested against a block one after the other, exactly
// as the record test is defined. Pure: a const table and bytes in, hits out. The scan
// engine (scan_engine.h) gives the same hits far faster and is tested against this one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/signatures/signature_record.h"

namespace quarvel {

/// The bytes of the valid hexadecimal pairs of `run` read from its start; any other pair
/// gives nothing, an odd last character is ignored.
std::string LiteralBytes(std::string_view run);

/// Whether the pattern text (hex pairs and "?" wildcards, as in SignatureRecord) matches
/// `block`. Without "?": its bytes (an odd last character read as one hex digit) occur
/// anywhere in the block. With "?": only the first occurrence of its first run is tried,
/// and each later run must stand at its exact place; wildcards at the end of a pattern need
/// their bytes inside the block. An empty byte string never matches.
bool PatternMatches(std::string_view patternText, std::string_view block);

/// The indices (in table order, below `count`) of the records whose pattern matches `block`.
std::vector<std::size_t> MatchingSignatures(const std::vector<SignatureRecord>& table, std::size_t count,
                                            std::string_view block);

/// "Virus" or "Trojan" name of a record: NameField without its class letter, then " Virus"
/// when that letter is "V", else " Trojan".
std::string DisplayName(const SignatureRecord& record);

}  // namespace quarvel
