// The private host of "quarvel --test" (hand_check.h), in a temporary folder of its own:
// the host directory GT/ with its upload directory GT/UPLOAD/, a file area FILES/, a virus
// directory VIRUS/ and a program directory PROG/. The folder goes with the object, with
// everything in it.
#pragma once

#include <string>
#include <string_view>

namespace quarvel {

class PrivateHost {
 public:
  /// Makes the temporary folder and its folders; ok() says whether all were made.
  PrivateHost();
  ~PrivateHost();
  PrivateHost(const PrivateHost&) = delete;
  PrivateHost& operator=(const PrivateHost&) = delete;

  bool ok() const { return !root_.empty() && ok_; }
  /// The host path of the folder `name` ("GT/UPLOAD"), ended by "/".
  std::string Folder(std::string_view name) const { return root_ + "/" + std::string(name) + "/"; }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  bool ok_ = true;
};

}  // namespace quarvel
