#include "platform/gtk/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelvor::platform::gtk {
namespace {

constexpr int kHandoverTimeoutMs = 10'000;
constexpr guint kConnectionTimeoutS = 10;
constexpr char kAck = 1;
constexpr std::size_t kMaxConnections = 64;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// A folder only this user can use: the runtime directory, or else a 0700
// folder of our own under the temporary directory.
Result<std::string> private_dir(const std::string& name) {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid() && (st.st_mode & 077) == 0) {
    return std::string(runtime);
  }
  std::string dir = std::string(g_get_tmp_dir()) + "/" + name + "-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir + ": " + std::strerror(errno));
  }
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return fail(dir + " is not a folder of this user");
  }
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return fail("cannot make " + dir + " private");
  }
  return dir;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Sends the message and waits for the acknowledgement or the end of the
// connection, within the hand-over deadline.
void hand_over(int fd, const std::string& message) {
  const std::int64_t deadline = now_ms() + kHandoverTimeoutMs;
  std::size_t sent = 0;
  while (sent < message.size()) {
    const std::int64_t left = deadline - now_ms();
    if (left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  for (;;) {
    const std::int64_t left = deadline - now_ms();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    char c = 0;
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return;  // the acknowledgement, the end of the connection or an error
  }
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

struct SingleInstance::Connection {
  SingleInstance* owner = nullptr;
  UniqueFd fd;
  std::string buffer;
  guint io_source = 0;
  guint timeout_source = 0;
};

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() { stop(); }

Result<SingleInstance::Role> SingleInstance::start(const std::string& name,
                                                   const std::string& message,
                                                   Receiver receiver) {
  auto dir = private_dir(name);
  if (!dir) return dir.error();
  const std::string lock_path = *dir + "/" + name + ".lock";
  socket_path_ = *dir + "/" + name + ".sock";
  sockaddr_un address{};
  if (!fill_address(socket_path_, address)) return fail("socket path too long: " + socket_path_);

  UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail("cannot open " + lock_path + ": " + std::strerror(errno));

  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + std::strerror(errno));
    // Another instance runs. Hand over if its receiver is up; otherwise it
    // is still starting or already ending, and this start goes on alone.
    UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return Role::Independent;
    if (connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return Role::Independent;
    }
    hand_over(sock.get(), message);
    return Role::HandedOver;
  }

  // First instance: a socket file left by a crashed instance is replaced.
  unlink(socket_path_.c_str());
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  const mode_t old_mask = umask(077);
  const int bound = bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0 || listen(listener.get(), 128) != 0) {
    // Without a receiver the instance still runs; later starts then run alone too.
    lock_ = std::move(lock);
    return Role::Independent;
  }
  lock_ = std::move(lock);
  listener_ = std::move(listener);
  receiver_ = std::move(receiver);
  listen_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_accept), this);
  return Role::First;
}

int SingleInstance::on_accept(int, unsigned, void* self) {
  static_cast<SingleInstance*>(self)->accept_pending();
  return G_SOURCE_CONTINUE;
}

void SingleInstance::accept_pending() {
  for (;;) {
    UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno == EINTR) continue;
      return;  // EAGAIN, or a transient error such as EMFILE
    }
    if (connections_.size() >= kMaxConnections) continue;  // a flood: the excess waits no answer
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) continue;
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->fd = std::move(fd);
    Connection* c = connection.get();
    c->io_source = g_unix_fd_add(
        c->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition, gpointer data) -> gboolean {
          auto* c = static_cast<Connection*>(data);
          char chunk[4096];
          for (;;) {
            const ssize_t n = recv(c->fd.get(), chunk, sizeof chunk, 0);
            if (n > 0) {
              c->buffer.append(chunk, static_cast<std::size_t>(n));
              if (c->buffer.size() > kMaxMessage) break;  // oversized: dropped
              continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
            if (n == 0) {
              // The whole message is in; process it, then acknowledge.
              SingleInstance* owner = c->owner;
              const std::string message = std::move(c->buffer);
              if (owner->receiver_) owner->receiver_(message);
              const char ack = kAck;
              (void)!send(c->fd.get(), &ack, 1, MSG_NOSIGNAL);
            }
            break;
          }
          c->io_source = 0;
          c->owner->close_connection(c);
          return G_SOURCE_REMOVE;
        },
        c);
    c->timeout_source = g_timeout_add_seconds(
        kConnectionTimeoutS,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Connection*>(data);
          c->timeout_source = 0;
          c->owner->close_connection(c);
          return G_SOURCE_REMOVE;
        },
        c);
    connections_.push_back(std::move(connection));
  }
}

void SingleInstance::close_connection(Connection* c) {
  if (c->io_source) g_source_remove(c->io_source);
  if (c->timeout_source) g_source_remove(c->timeout_source);
  std::erase_if(connections_, [c](const auto& p) { return p.get() == c; });
}

void SingleInstance::stop() {
  while (!connections_.empty()) close_connection(connections_.back().get());
  if (listen_source_) g_source_remove(std::exchange(listen_source_, 0));
  if (listener_) {
    listener_.reset();
    unlink(socket_path_.c_str());
  }
  lock_.reset();  // the kernel drops the lock
}

}  // namespace kelvor::platform::gtk
