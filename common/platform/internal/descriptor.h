// The platform's own: code outside common/platform never names what the headers of this
// folder declare. Public headers of the platform include them only for their private members.
//
// An owned file descriptor (a file, a pipe, a socket, the kernel's notes, a signal queue):
// closed by the destructor, moved, never copied. -1 holds none.
#pragma once

#include <utility>

namespace common {

class Descriptor {
 public:
  Descriptor() = default;
  /// Takes `fd` (-1: none).
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  /// The descriptor's number, -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Closes now: 0, or the errno of a failed close (EINTR counts as closed: the descriptor
  /// is gone either way). Nothing is held after it.
  int Close();
  /// Closes what is held (its error ignored) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) Close();
    fd_ = fd;
  }
  /// Gives the descriptor up without closing it: its number (-1 when none was held).
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace common
