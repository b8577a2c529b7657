// One running instance per user: the first start holds an flock'ed lock file
// and listens on a Unix-domain socket next to it; a later start connects,
// hands its message over and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/gtk/single_instance_claim.hpp"

namespace kelvor::platform::gtk {

class SingleInstance {
 public:
  using Role = InstanceClaim::Role;

  // Messages are delivered on the main loop of the default main context.
  using Receiver = std::function<void(const std::string& message)>;

  SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  // Takes over a claim made before the toolkit was loaded: holds its lock
  // and, for the first instance, serves its socket.
  void serve(InstanceClaim claim, Receiver receiver);

  // Stops accepting hand-overs (the application is ending).
  void stop();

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
