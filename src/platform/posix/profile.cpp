/*
 * Finds profile entries of the wrong shape and renames them, keeping their contents.
 * set_aside_damaged_profile records each entry through look_at, damaged_profile_entries judges
 * those records without touching the disk, and aside_name picks a free name for each one that
 * fails. It has to run before the engine opens the profile, since it moves files the engine would
 * use.
 */
#include "platform/posix/profile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix/unique_fd.hpp"

namespace kelvor::platform::posix {
namespace {

// Every SQLite database file opens with it; an empty file is a new database.
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
constexpr const char* kJournals[] = {"-wal", "-shm", "-journal"};

bool damaged(const ProfileEntry& e) {
  using Kind = ProfileEntry::Kind;
  if (e.kind == Kind::Missing) return false;
  // An empty file passes, while a 10-byte file fails because its 10-byte head cannot equal the
  // 16-byte header.
  if (e.name == kCookieDatabase) return e.kind != Kind::File || (e.size != 0 && e.head != kSqliteHeader);
  return e.kind != Kind::Folder;
}

ProfileEntry look_at(const std::string& profile, const std::string& name) {
  ProfileEntry entry{name};
  const std::string path = profile + "/" + name;
  struct stat st{};
  // lstat looks at a symbolic link itself, so a link becomes Other. An lstat failure leaves the
  // entry Missing, which is not damage.
  if (lstat(path.c_str(), &st) != 0) return entry;
  entry.size = static_cast<std::uintmax_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) {
    entry.kind = ProfileEntry::Kind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = ProfileEntry::Kind::File;
    // The flags matter if the name changes hands after lstat: a link is refused and a pipe does
    // not block.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    char head[16];
    const ssize_t n = fd ? read(fd.get(), head, sizeof head) : -1;
    if (n > 0) entry.head.assign(head, static_cast<std::size_t>(n));
  } else {
    entry.kind = ProfileEntry::Kind::Other;
  }
  return entry;
}

std::string aside_name(const std::string& path) {
  char stamp[32];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = path + ".damaged-" + stamp;
  struct stat st{};
  // rename would replace an existing file, so taken names are skipped: first the plain stamp, then
  // "-2", "-3".
  for (int n = 2; lstat(name.c_str(), &st) == 0; ++n) name = path + ".damaged-" + stamp + "-" + std::to_string(n);
  return name;
}

}  // namespace

std::vector<std::string> damaged_profile_entries(const std::vector<ProfileEntry>& entries) {
  std::vector<std::string> names;
  for (const ProfileEntry& e : entries)
    if (damaged(e)) names.push_back(e.name);
  return names;
}

void set_aside_damaged_profile(const std::string& profile) {
  std::vector<ProfileEntry> entries{look_at(profile, kCookieDatabase)};
  for (const char* folder : kStorageFolders) entries.push_back(look_at(profile, folder));
  for (const std::string& name : damaged_profile_entries(entries)) {
    const std::string path = profile + "/" + name;
    const std::string aside = aside_name(path);
    if (rename(path.c_str(), aside.c_str()) != 0) {
      std::fprintf(stderr, "Kelvor: %s is damaged and cannot be set aside: %s\n", path.c_str(), std::strerror(errno));
      continue;
    }
    // The journals take the database's new name as their stem, so the set stays together; a
    // missing journal only makes its own rename fail.
    if (name == kCookieDatabase) {
      // A journal left beside a new database would be played into it.
      for (const char* journal : kJournals) (void)rename((path + journal).c_str(), (aside + journal).c_str());
    }
    std::fprintf(stderr, "Kelvor: the engine's %s %s was damaged; set aside as %s, the engine starts it afresh\n",
                 name == kCookieDatabase ? "cookie database" : "storage folder", path.c_str(), aside.c_str());
  }
}

}  // namespace kelvor::platform::posix
