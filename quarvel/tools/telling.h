// What "quarvel --test" shows of its private call (hand_check.h): the private folders'
// path texts told as the installation's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarvel {

class Telling {
 public:
  /// `from` (a folder's text, ended by "/") told as `to`, with and without their last
  /// separator, and in upper case as the run's upper-cased texts hold it.
  void Add(const std::string& from, const std::string& to);
  /// `text` with every folder added told as its own, the longest first (so that a folder
  /// inside another is told as itself).
  std::string Tell(std::string text) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace quarvel
