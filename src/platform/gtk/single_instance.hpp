// One running instance per user: the first start holds an flock'ed lock file
// and listens on a Unix-domain socket next to it; a later start connects,
// hands its message over and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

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

class SingleInstance {
 public:
  enum class Role { First, HandedOver, Independent };

  // Messages are delivered on the main loop of the default main context.
  using Receiver = std::function<void(const std::string& message)>;

  SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // `name` names the lock and the socket (the application identifier).
  // A later start sends `message`, waits until the first instance has
  // processed it (10 s at most) and answers HandedOver.
  Result<Role> start(const std::string& name, const std::string& message, Receiver receiver);

  // Stops accepting hand-overs (the application is ending).
  void stop();

  static constexpr std::size_t kMaxMessage = 256 * 1024;

 private:
  struct Connection;
  static int on_accept(int fd, unsigned condition, void* self);
  void accept_pending();
  void close_connection(Connection* connection);

  UniqueFd lock_;
  UniqueFd listener_;
  unsigned listen_source_ = 0;
  std::string socket_path_;
  Receiver receiver_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kelvor::platform::gtk
