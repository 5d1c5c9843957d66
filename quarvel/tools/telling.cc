/*
 * Replaces path texts through a list of pairs that each Add extends and re-sorts, longest first.
 */
#include "quarvel/tools/telling.h"

#include <algorithm>

#include "common/platform/dos_path.h"
#include "common/text/text.h"

namespace quarvel {

void Telling::Add(const std::string& from, const std::string& to) {
  const auto withoutSeparator = [](std::string text) {
    if (common::EndsWithSeparator(text)) text.pop_back();
    return text;
  };
  for (const std::string& f : {from, withoutSeparator(from)}) {
    // f is shorter only when its separator was dropped, and then to drops its own.
    const std::string t = f.size() == from.size() ? to : withoutSeparator(to);
    pairs_.push_back({f, t});
    pairs_.push_back({common::UpperCase(f), t});
  }
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string Telling::Tell(std::string text) const {
  for (const auto& [from, to] : pairs_) {
    // Searching resumes past the inserted text, so a to that contains from cannot loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace quarvel
