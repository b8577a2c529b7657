// The single-instance handshake over a real lock file and socket, in a
// private runtime directory. Later starts run on threads of their own while
// the test's main loop plays the running instance.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/backend.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/handover.hpp"

namespace kelvor::platform::gtk {
namespace {

constexpr char kName[] = "ru.kelvor.desktop.test";

// A start as the program makes it: the launcher's claim, then the loaded
// backend serving it.
Result<SingleInstance::Role> start(SingleInstance& instance, const std::string& message,
                                   SingleInstance::Receiver receiver, std::uint32_t wait_ms = kHandoverTimeoutMs) {
  const std::string dir = g_getenv("XDG_RUNTIME_DIR");
  auto claim = claim_instance(dir + "/" + kName + ".lock", dir + "/" + kName + ".sock", message, wait_ms);
  if (!claim) return claim.error();
  const SingleInstance::Role role = claim->role;
  instance.serve(std::move(*claim), std::move(receiver));
  return role;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvor-si-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_setenv("XDG_RUNTIME_DIR", dir_.c_str(), TRUE);
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* suffix) const { return dir_ + "/" + kName + suffix; }

  // Runs the main loop until `done` holds (or 15 s pass).
  static void spin_until(const std::function<bool()>& done) {
    const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
  }

  // A later start on a thread of its own; answers its role.
  static std::thread later_start(std::string message, std::atomic<int>& role) {
    return std::thread([message = std::move(message), &role] {
      SingleInstance later;
      auto r = start(later, message, nullptr);
      role = r ? static_cast<int>(*r) : -1;
    });
  }

  std::string dir_;
};

TEST_F(SingleInstanceTest, LaterStartsHandOverTheirMessages) {
  SingleInstance first;
  std::vector<std::string> received;
  auto role = start(first, "first", [&](const std::string& m) { received.push_back(m); });
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::First);

  // Twenty at once: each hands over, and each message arrives whole.
  constexpr int kStarts = 20;
  std::vector<std::atomic<int>> roles(kStarts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    roles[i] = 99;
    threads.push_back(later_start(std::string("/cwd\0prog\0arg", 13) + std::to_string(i), roles[i]));
  }
  spin_until([&] {
    for (auto& r : roles) if (r == 99) return false;
    return true;
  });
  for (auto& t : threads) t.join();
  for (auto& r : roles) EXPECT_EQ(r, static_cast<int>(SingleInstance::Role::HandedOver));
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kStarts));
  for (const auto& m : received) EXPECT_EQ(m.substr(0, 13), std::string("/cwd\0prog\0arg", 13));

  // The socket and lock are private to the user.
  struct stat st{};
  ASSERT_EQ(stat(path(".sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// A long argument list: every byte the codec would take reaches the receiver.
TEST_F(SingleInstanceTest, MessageAsLargeAsTheCodecTakesIsHandedOver) {
  SingleInstance first;
  std::vector<std::string> received;
  ASSERT_TRUE(start(first, "", [&](const std::string& m) { received.push_back(m); }));
  std::atomic<int> role{99};
  std::thread t = later_start(std::string(kHandoverMaxPayload, 'a'), role);
  spin_until([&] { return role != 99; });
  t.join();
  EXPECT_EQ(role, static_cast<int>(SingleInstance::Role::HandedOver));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].size(), kHandoverMaxPayload);
}

TEST_F(SingleInstanceTest, GarbageAndOversizedMessagesLeaveTheReceiverWorking) {
  SingleInstance first;
  std::vector<std::string> received;
  ASSERT_TRUE(start(first, "", [&](const std::string& m) { received.push_back(m); }));

  auto raw_send = [&](const std::string& bytes, bool finish) {
    UniqueFd owned(socket(AF_UNIX, SOCK_STREAM, 0));
    const int fd = owned.get();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path(".sock").c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      else if (errno != EAGAIN) break;
      g_main_context_iteration(nullptr, FALSE);
    }
    if (finish) shutdown(fd, SHUT_WR);
    return owned;
  };
  // Too large: dropped without a delivery.
  UniqueFd big = raw_send(std::string(kHandoverMaxPayload + 4096, 'x'), true);
  // A peer that connects and never finishes does not block the others.
  UniqueFd silent = raw_send("half", false);
  // Bytes that are no hand-over message are passed on as they are (the codec judges them).
  UniqueFd junk = raw_send(std::string("\xff\xfe\0\0", 4), true);
  spin_until([&] { return received.size() == 1; });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::string("\xff\xfe\0\0", 4));
  big.reset();
  junk.reset();

  std::atomic<int> role{99};
  std::thread t = later_start("after", role);
  spin_until([&] { return role != 99; });
  t.join();
  EXPECT_EQ(role, static_cast<int>(SingleInstance::Role::HandedOver));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], "after");
  silent.reset();
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedInstanceIsReplaced) {
  // A socket file bound by a process that is gone: nobody listens on it.
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path(".sock").c_str());
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  fd.reset();

  SingleInstance first;
  auto role = start(first, "", [](const std::string&) {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::First);
}

// A lock held by an instance that never answers: the start ends rather than
// run beside it on one profile; one that lets go meanwhile is followed.
TEST_F(SingleInstanceTest, HeldLockWithoutReceiverIsAwaited) {
  UniqueFd lock(open(path(".lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_TRUE(lock);
  ASSERT_EQ(flock(lock.get(), LOCK_EX | LOCK_NB), 0);

  SingleInstance later;
  EXPECT_FALSE(start(later, "m", nullptr, 200));

  std::thread release([&] {
    g_usleep(300 * 1000);
    lock.reset();
  });
  SingleInstance next;
  auto role = start(next, "m", nullptr, 5000);
  release.join();
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, StoppedInstanceFreesLockAndSocket) {
  {
    SingleInstance first;
    ASSERT_TRUE(start(first, "", [](const std::string&) {}));
  }
  struct stat st{};
  EXPECT_NE(stat(path(".sock").c_str(), &st), 0);
  SingleInstance next;
  auto role = start(next, "", [](const std::string&) {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::First);
}

// The application lets go of the instance only after the window-state store
// has written its file: a start in between would read the old file, and its
// own save would later win.
TEST_F(SingleInstanceTest, InstanceIsHeldWhileTheStateIsWritten) {
  struct Probe : WindowObserver {
    std::string lock_path;
    int held = -1;  // 1 when a later start could not have taken over
    void initialise() override {}
    void window_created(Window&) override {}
    void window_moved(Window&, Position, GeometryMark) override {}
    void window_resized(Window&, Size, GeometryMark) override {}
    void close_requested(Window&) override {}
    void application_exit(Application&) override {
      const UniqueFd fd(open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
      held = fd && flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ? 1 : 0;
    }
  };
  auto probe = std::make_shared<Probe>();
  probe->lock_path = path(".lock");
  ShellApp app;
  auto role = start(app.single_instance, "", nullptr);
  ASSERT_TRUE(role && *role == SingleInstance::Role::First);
  app.observers().push_back(probe);
  app.exit(0);
  EXPECT_EQ(app.run_loop(), 0);
  EXPECT_EQ(probe->held, 1);
}

}  // namespace
}  // namespace kelvor::platform::gtk
