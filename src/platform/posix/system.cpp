// The seam's operating-system services on POSIX: the XDG configuration folder,
// whole-file reads, atomic replacement and a thread of a given stack size.

#include "platform/posix/system.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "kelvor/config.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/whole_file.hpp"

namespace kelvor::platform::posix {
namespace {

Error os_error(std::string_view what, const std::filesystem::path& path, int code) {
  return fail(std::string(what) + " " + path.string() + ": " +
              std::system_category().message(code));
}

}  // namespace

std::filesystem::path PosixSystem::config_directory() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".config";
  } else {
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

std::optional<std::string> PosixSystem::read_file(const std::filesystem::path& file) {
  return read_whole_file(file);
}

Status PosixSystem::replace_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path dir = file.parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int raw = -1;
  // A name of this process's own, so that two writers never share a file.
  for (int attempt = 0; raw < 0; ++attempt) {
    temp = file;
    temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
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
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kelvor::platform::posix
