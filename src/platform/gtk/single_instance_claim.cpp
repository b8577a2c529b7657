// Settling the single-instance question before GTK loads: hand the message to
// the running instance, or take the lock and the socket.

#include "platform/gtk/single_instance_claim.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/handover.hpp"

namespace kelvor::platform::gtk {
namespace {

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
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

// The socket path the running instance wrote into the lock file.
std::string socket_named_in(int lock) {
  char text[sizeof(sockaddr_un::sun_path)];
  const ssize_t n = pread(lock, text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

Result<InstanceClaim> claim_instance(const std::string& lock_path, const std::string& socket_path,
                                     const std::string& message, std::uint32_t wait_ms) {
  InstanceClaim claim;
  claim.socket_path = socket_path;
  sockaddr_un address{};
  if (!fill_address(claim.socket_path, address)) return fail("socket path too long: " + claim.socket_path);

  claim.lock = UniqueFd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!claim.lock) return fail("cannot open " + lock_path + ": " + std::strerror(errno));

  // Another instance holds the lock: hand over once its receiver is up,
  // wherever its socket lies. One that is still starting or already ending
  // gets the time a hand-over may take, so that two instances never run on
  // one profile.
  const std::int64_t deadline = now_ms() + wait_ms;
  while (flock(claim.lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + std::strerror(errno));
    sockaddr_un running{};
    UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock && fill_address(socket_named_in(claim.lock.get()), running) &&
        connect(sock.get(), reinterpret_cast<sockaddr*>(&running), sizeof running) == 0) {
      claim.lock.reset();
      hand_over(sock.get(), message);
      claim.role = InstanceClaim::Role::HandedOver;
      return claim;
    }
    if (now_ms() >= deadline) return fail("another instance holds " + lock_path + " but does not answer");
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }

  // First instance: a socket file left by a crashed instance is replaced.
  unlink(claim.socket_path.c_str());
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  const mode_t old_mask = umask(077);
  const int bound = bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0 || listen(listener.get(), 128) != 0 || ftruncate(claim.lock.get(), 0) != 0 ||
      pwrite(claim.lock.get(), socket_path.data(), socket_path.size(), 0) != static_cast<ssize_t>(socket_path.size())) {
    // Without a receiver the instance still runs; later starts then end with an error.
    claim.role = InstanceClaim::Role::Independent;
    return claim;
  }
  claim.listener = std::move(listener);
  claim.role = InstanceClaim::Role::First;
  return claim;
}

}  // namespace kelvor::platform::gtk
