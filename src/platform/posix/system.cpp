// The seam's operating-system services on POSIX: the XDG configuration folder,
// whole-file reads, atomic replacement and a thread of a given stack size.

#include "platform/posix/system.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "kelvor/config.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/replacement_files.hpp"

namespace kelvor::platform::posix {
namespace {

Error os_error(std::string_view what, const std::filesystem::path& path, int code) {
  return fail(std::string(what) + " " + path.string() + ": " +
              std::system_category().message(code));
}

// Whether a process of this number runs, other than this one.
bool another_process_runs(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  const auto id = static_cast<pid_t>(pid);
  return id != ::getpid() && (::kill(id, 0) == 0 || errno == EPERM);
}

}  // namespace

std::filesystem::path PosixSystem::config_directory() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored, and the search goes on to HOME and then the user database.
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
    // The strings of `entry` point into this buffer, so `base` must be built before the block
    // ends.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
      base = std::filesystem::path(found->pw_dir) / ".config";
  }
  if (base.empty()) return {};
  return base / std::string(config::APP_IDENTIFIER);
}

std::optional<std::string> PosixSystem::read_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // Looked at before it is opened: opening a pipe waits for a writer, and
  // opening a device may act on it.
  const auto fits = [max_bytes](const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= max_bytes;
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !fits(st)) return std::nullopt;
  // Non-blocking all the same, should another kind take its place meanwhile.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !fits(st)) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0) return text;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return std::nullopt;  // it grew since
  }
}

Status PosixSystem::replace_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path dir = file.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());

  // What saves cut short left; this process's own number counts as ended,
  // since a later process may be given the number of one that died.
  for (const auto& path : leftover_replacements(file, another_process_runs)) ::unlink(path.c_str());
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int raw = -1;
  // A name of this process's own, so that two writers never share a file.
  for (int attempt = 0; raw < 0; ++attempt) {
    temp = file;
    temp += replacement_suffix(static_cast<std::uint64_t>(getpid()), counter++);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && (errno != EEXIST || attempt == 100)) return os_error("cannot create", temp, errno);
  }
  UniqueFd fd(raw);
  int error = 0;
  while (!text.empty() && error == 0) {
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written > 0)
      text.remove_prefix(static_cast<std::size_t>(written));
    else if (written == 0)
      error = EIO;
    else if (errno != EINTR)
      error = errno;
  }
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (fd.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return os_error("cannot write", file, error);
  }
  // Make the rename itself durable; the new file is in place whatever this says.
  if (dir.empty()) dir = ".";
  if (UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd.get() >= 0)
    (void)::fsync(dir_fd.get());
  return {};
}

Status PosixSystem::run_on_thread(std::size_t stack_bytes, std::function<void()> job) {
  struct Attributes {
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    ~Attributes() {
      if (ok) pthread_attr_destroy(&attr);
    }
  } attributes;
  if (!attributes.ok) return fail("cannot set up a thread");
  pthread_attr_t& attr = attributes.attr;
  pthread_t thread;
  const auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0 ||
      pthread_create(&thread, &attr, body, &job) != 0)
    return fail("cannot create a thread");
  // The thread holds only the address of `job`, so this function must not return before it ends.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kelvor::platform::posix
