// The engine's profile as a start finds it: a cookie database that is no
// database, or a storage folder that is no folder, would make every session
// forget its sign-in, so such entries are set aside before the engine opens
// them and the engine starts them afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::platform::posix {

// The profile's entries that are looked at, relative to the profile folder.
inline constexpr char kCookieDatabase[] = "cookies.sqlite";
inline constexpr const char* kStorageFolders[] = {"storage", "localstorage"};

struct ProfileEntry {
  enum class Kind { Missing, File, Folder, Other };
  std::string name;
  Kind kind = Kind::Missing;
  std::uintmax_t size = 0;
  std::string head;  // a file's first 16 bytes
};

// The entries to set aside, in the order given.
std::vector<std::string> damaged_profile_entries(const std::vector<ProfileEntry>& entries);

// Sets aside the damaged entries of `profile` (the cookie database with its
// journal files) under "<name>.damaged-<date and time>", one stderr line each.
void set_aside_damaged_profile(const std::string& profile);

}  // namespace kelvor::platform::posix
