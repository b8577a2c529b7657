// What the shell makes of the XDG variables it was started with, before it
// loads any library that reads them: relative paths are dropped, as the XDG
// rules say, and the runtime folder is used only when it is this user's own
// and writable; otherwise one private folder stands in for it, for the
// single-instance lock and for the engine alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kelvor::platform::posix {

// One change to the process environment: a new value, or none (unset).
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvChange&) const = default;
};

// The XDG variables a start may be given, read by relative_xdg_changes.
inline constexpr const char* kXdgVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                                "XDG_STATE_HOME",  "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",
                                                "XDG_CONFIG_DIRS"};

// For each XDG variable of `env` that names a relative path: unset; for the
// two lists, the relative entries left out (unset when none is left).
std::vector<EnvChange> relative_xdg_changes(const std::map<std::string, std::string>& env);

// What the operating system says of one folder.
struct FolderFacts {
  bool exists = false;
  bool is_folder = false;
  bool writable = false;  // access(W_OK | X_OK) for this process
  unsigned owner = 0;
  unsigned mode = 0;      // the permission bits
};

struct RuntimeFacts {
  std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR as given (absolute or none)
  FolderFacts folder;                      // of runtime_dir
  unsigned uid = 0;
  std::string fallback;                    // the private folder that stands in
  std::optional<std::string> wayland_display;
  bool bus_address_set = false;            // DBUS_SESSION_BUS_ADDRESS
  bool bus_socket_in_runtime_dir = false;  // runtime_dir/bus exists
};

struct RuntimeDecision {
  std::string dir;                  // where the lock and the socket live
  std::vector<EnvChange> changes;   // what the engine and the toolkit are told
  std::string note;                 // the one stderr line; empty when the folder is used as given
};

// The runtime folder is used when it is an existing folder of `uid`, mode
// 0700 and writable; otherwise `fallback` stands in for it, and the display
// and bus that were found through the old folder are named absolutely.
RuntimeDecision decide_runtime_dir(const RuntimeFacts& facts);

// Applies relative_xdg_changes to this process, saying on stderr what it
// dropped. Call before any library reads the environment.
void drop_relative_xdg_variables();

// Decides the runtime folder for this process (its fallback a folder of the
// user's own under the temporary folder, named after `name`), creates the
// fallback when it is chosen, applies the changes and says what was done.
// Answers the folder, or an error when no private folder can be had.
Result<std::string> settle_runtime_dir(const std::string& name);

// The engine's profile folder as GLib names it ($XDG_DATA_HOME, else
// ~/.local/share, joined with `name`), created when missing.
Result<std::string> profile_directory(const std::string& name);

}  // namespace kelvor::platform::posix
