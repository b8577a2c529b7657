// The running instance's side of the single-instance facility: it serves the
// listening socket on the main loop and hands each message to the shell.

#include "platform/gtk/single_instance.hpp"

#include <errno.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/handover.hpp"

namespace kelvor::platform::gtk {
namespace {

// Takes in the messages of later starts on the main loop. The watch on the listening socket
// accepts connections, and a watch on each one gathers bytes until the sender ends its side,
// passes the text to the receiver and answers with one byte. The sources carry raw pointers into
// connections_, which hold because close_connection removes a connection's sources before freeing
// it.
constexpr char kAck = 1;
constexpr std::size_t kMaxConnections = 64;

}  // namespace

struct SingleInstance::Connection {
  SingleInstance* owner = nullptr;
  UniqueFd fd;
  std::string buffer;
  guint io_source = 0;
  guint timeout_source = 0;
};

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() { stop(); }

// The lock is kept whatever the role, so an Independent instance still holds the profile although
// it serves no socket.
void SingleInstance::serve(InstanceClaim claim, Receiver receiver) {
  lock_ = std::move(claim.lock);
  if (claim.role != Role::First || !claim.listener) return;
  listener_ = std::move(claim.listener);
  socket_path_ = std::move(claim.socket_path);
  receiver_ = std::move(receiver);
  listen_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_accept), this);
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
    // With 64 connections open, the next one is accepted and closed at once; left in the backlog,
    // it would keep the listening watch firing.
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
              if (c->buffer.size() > kHandoverMaxPayload) break;  // oversized: dropped
              continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The part read so far stays in the buffer for the next call.
            if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
            if (n == 0) {
              // The whole message is in; process it, then acknowledge.
              SingleInstance* owner = c->owner;
              const std::string message = std::move(c->buffer);
              if (owner->receiver_) owner->receiver_(message);
              // Sent only once the receiver has returned, because the sender waits for this byte
              // before it ends.
              const char ack = kAck;
              (void)!send(c->fd.get(), &ack, 1, MSG_NOSIGNAL);
            }
            break;
          }
          // The return value below ends this source; with the id at zero, close_connection does
          // not remove it as well.
          c->io_source = 0;
          c->owner->close_connection(c);
          return G_SOURCE_REMOVE;
        },
        c);
    // Counts from the accept and is not renewed by arriving bytes, so a slow sender gives up its
    // place in time.
    c->timeout_source = g_timeout_add(
        kHandoverTimeoutMs,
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
  // Frees the Connection, so c must not be used after this.
  std::erase_if(connections_, [c](const auto& p) { return p.get() == c; });
}

// The socket file goes before the lock: were the lock released first, a new start could bind the
// same path and this unlink would delete its socket.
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
