// The half of the single-instance facility that needs no toolkit: a later
// start finds the running instance and hands its message over before the
// program loads GTK and WebKitGTK (which alone takes far longer than the
// hand-over); a first start takes the lock and opens the listening socket
// that SingleInstance then serves on the main loop.
#pragma once

#include <string>
#include <utility>

#include "url/result.hpp"

namespace kelvor::platform::gtk {

// A file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);

 private:
  int fd_;
};

struct InstanceClaim {
  enum class Role { First, HandedOver, Independent };
  Role role = Role::Independent;
  UniqueFd lock;      // held while this instance runs (First, Independent)
  UniqueFd listener;  // the receiver's socket (First only)
  std::string socket_path;
};

// `name` names the lock and the socket (the application identifier). A later
// start sends `message`, waits until the first instance has processed it
// (10 s at most) and answers HandedOver.
Result<InstanceClaim> claim_instance(const std::string& name, const std::string& message);

}  // namespace kelvor::platform::gtk
