/*
 * Cleans up the XDG environment variables of the running process and settles which folders it uses
 * for runtime sockets and for its profile. The decisions are kept apart from the system calls:
 * relative_xdg_changes and decide_runtime_dir work only on the values passed in and return lists
 * of EnvChange, while drop_relative_xdg_variables and settle_runtime_dir read the real environment
 * and apply those lists. The process environment is the shared state, so order matters: relative
 * values have to be dropped before profile_directory reads XDG_DATA_HOME, which it tests only for
 * being empty.
 */
#include "platform/posix/environment.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>

namespace kelvor::platform::posix {
namespace {

bool is_list(const std::string& name) { return name == "XDG_DATA_DIRS" || name == "XDG_CONFIG_DIRS"; }

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// Why the runtime folder cannot be used, or nothing when it can.
std::optional<std::string> unusable(const RuntimeFacts& f) {
  // The order matters: the later tests read folder facts that mean something only once the folder
  // is known to exist.
  if (!f.runtime_dir) return "XDG_RUNTIME_DIR is not set";
  const std::string named = "XDG_RUNTIME_DIR " + *f.runtime_dir;
  if (!f.folder.exists) return named + " does not exist";
  if (!f.folder.is_folder) return named + " is not a folder";
  if (f.folder.owner != f.uid) return named + " belongs to another user (uid " + std::to_string(f.folder.owner) + ")";
  if ((f.folder.mode & 0777) != 0700) return named + " has mode " + octal(f.folder.mode) + ", not 0700";
  if (!f.folder.writable) return named + " is not writable";
  return std::nullopt;
}

// Changes the environment of the whole process; setenv and unsetenv must not run while another
// thread may be reading it.
void apply(const EnvChange& change) {
  if (change.value)
    setenv(change.name.c_str(), change.value->c_str(), 1);
  else
    unsetenv(change.name.c_str());
}

// A folder only this user can use, made when missing.
Result<std::string> make_private_folder(const std::string& dir) {
  // An existing entry is accepted here so that a later start can reuse the folder; the checks
  // below decide whether it will do.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + dir + ": " + std::strerror(errno));
  struct stat st{};
  // lstat does not follow links, so a symbolic link is refused even when it points to a folder of
  // this user.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return fail(dir + " is not a folder of this user");
  // Covers a folder left with wider rights, and one whose mode the umask narrowed at creation.
  if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) return fail("cannot make " + dir + " private");
  return dir;
}

}  // namespace

std::vector<EnvChange> relative_xdg_changes(const std::map<std::string, std::string>& env) {
  std::vector<EnvChange> changes;
  for (const char* name : kXdgVariables) {
    const auto found = env.find(name);
    if (found == env.end()) continue;
    const std::string& value = found->second;
    if (!is_list(name)) {
      if (value.empty() || value.front() != '/') changes.push_back({name, std::nullopt});
      continue;
    }
    std::string kept;
    bool dropped = false;
    // Runs while start <= size so that an empty last entry, as after a trailing colon, is seen
    // too. "/a:b:/c" keeps "/a:/c" and sets dropped; an empty value keeps nothing and is unset.
    for (std::size_t start = 0; start <= value.size();) {
      std::size_t end = value.find(':', start);
      if (end == std::string::npos) end = value.size();
      const std::string entry = value.substr(start, end - start);
      if (!entry.empty() && entry.front() == '/') {
        if (!kept.empty()) kept += ':';
        kept += entry;
      } else {
        dropped = true;
      }
      start = end + 1;
    }
    if (kept.empty())
      changes.push_back({name, std::nullopt});
    else if (dropped)
      changes.push_back({name, kept});
  }
  return changes;
}

RuntimeDecision decide_runtime_dir(const RuntimeFacts& facts) {
  const std::optional<std::string> why = unusable(facts);
  // No reason means runtime_dir holds a value, and the empty note tells settle_runtime_dir that
  // there is nothing to create or apply.
  if (!why) return {*facts.runtime_dir, {}, {}};
  RuntimeDecision decision;
  decision.dir = facts.fallback;
  decision.changes.push_back({"XDG_RUNTIME_DIR", facts.fallback});
  // The compositor's and the bus's sockets stay where they were found.
  if (facts.runtime_dir && facts.wayland_display && !facts.wayland_display->empty() &&
      facts.wayland_display->front() != '/')
    decision.changes.push_back({"WAYLAND_DISPLAY", *facts.runtime_dir + "/" + *facts.wayland_display});
  // An address already set wins. Otherwise a socket in /run/user/1000 becomes
  // unix:path=/run/user/1000/bus, since clients would look for it in the new folder.
  if (facts.runtime_dir && !facts.bus_address_set && facts.bus_socket_in_runtime_dir)
    decision.changes.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + *facts.runtime_dir + "/bus"});
  decision.note = "Kelvor: " + *why + "; using the private folder " + facts.fallback + " instead";
  return decision;
}

void drop_relative_xdg_variables() {
  std::map<std::string, std::string> env;
  // The values are copied first, because the message below still needs the old text and apply may
  // invalidate what getenv returned.
  for (const char* name : kXdgVariables)
    if (const char* value = std::getenv(name)) env[name] = value;
  for (const EnvChange& change : relative_xdg_changes(env)) {
    std::fprintf(stderr, "Kelvor: %s=%s is not an absolute path; ignored\n", change.name.c_str(),
                 env[change.name].c_str());
    apply(change);
  }
}

Result<std::string> settle_runtime_dir(const std::string& name) {
  RuntimeFacts facts;
  facts.uid = getuid();
  const char* tmp = std::getenv("TMPDIR");
  // With TMPDIR unset or relative, name "app" and uid 1000, this gives /tmp/app-1000.
  facts.fallback = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + "-" + std::to_string(facts.uid);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    facts.runtime_dir = runtime;
    struct stat st{};
    // When stat fails, the folder facts keep their defaults and the folder counts as not existing.
    if (stat(runtime, &st) == 0) {
      facts.folder = {true, S_ISDIR(st.st_mode), access(runtime, W_OK | X_OK) == 0, st.st_uid,
                      static_cast<unsigned>(st.st_mode & 07777)};
    }
    facts.bus_socket_in_runtime_dir = stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  if (const char* display = std::getenv("WAYLAND_DISPLAY")) facts.wayland_display = display;
  facts.bus_address_set = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;

  RuntimeDecision decision = decide_runtime_dir(facts);
  if (decision.note.empty()) return decision.dir;
  // Comes before the changes are applied, so a failure leaves the environment as it was.
  auto made = make_private_folder(decision.dir);
  if (!made) return made.error();
  for (const EnvChange& change : decision.changes) apply(change);
  std::fprintf(stderr, "%s\n", decision.note.c_str());
  return decision.dir;
}

Result<std::string> profile_directory(const std::string& name) {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    base = std::filesystem::path(entry->pw_dir) / ".local" / "share";
  } else {
    return fail("no home folder for the profile");
  }
  const std::filesystem::path dir = base / name;
  std::error_code error;
  // With the error_code form a file system failure comes back as a Result instead of an exception;
  // a folder that already exists is no error.
  std::filesystem::create_directories(dir, error);
  if (error) return fail("cannot create " + dir.string() + ": " + error.message());
  return dir.string();
}

}  // namespace kelvor::platform::posix
