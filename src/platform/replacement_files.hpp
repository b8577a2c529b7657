// The temporary files of a file's replacement ("<name>.tmp-<pid>-<n>" beside
// it), named and recognised alike by the System services of every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvor::platform {

// What follows the file's name in the name of its temporary file.
inline std::string replacement_suffix(std::uint64_t pid, std::uint64_t n) {
  return ".tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

// The process that wrote `entry` when it is a temporary file of a
// replacement of `name`; none for any other name, however close. In the
// characters of the system's own file names (wide ones on Windows).
template <class Char>
std::optional<std::uint64_t> replacement_writer(std::basic_string_view<Char> name,
                                                std::basic_string_view<Char> entry) {
  constexpr std::string_view tmp = ".tmp-";
  if (entry.size() <= name.size() + tmp.size() || entry.substr(0, name.size()) != name) return std::nullopt;
  entry.remove_prefix(name.size());
  for (char c : tmp) {
    if (entry.front() != static_cast<Char>(c)) return std::nullopt;
    entry.remove_prefix(1);
  }
  // Decimal digits, as many as a 64-bit number holds.
  const auto number = [&entry](std::uint64_t& value) {
    std::size_t digits = 0;
    value = 0;
    while (digits < entry.size() && entry[digits] >= Char('0') && entry[digits] <= Char('9')) {
      const auto digit = static_cast<std::uint64_t>(entry[digits] - Char('0'));
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++digits;
    }
    entry.remove_prefix(digits);
    return digits > 0;
  };
  std::uint64_t pid = 0, n = 0;
  if (!number(pid) || entry.empty() || entry.front() != Char('-')) return std::nullopt;
  entry.remove_prefix(1);
  if (!number(n) || !entry.empty()) return std::nullopt;
  return pid;
}

// The temporary files that earlier replacements of `file` left when they
// were cut short: regular files of their kind whose writer no longer runs
// (`runs` tells, by its number).
template <class Runs>
std::vector<std::filesystem::path> leftover_replacements(const std::filesystem::path& file, Runs runs) {
  using Char = std::filesystem::path::value_type;
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  const std::basic_string<Char> name = file.filename().native();
  std::vector<std::filesystem::path> left;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::basic_string<Char> entry = it->path().filename().native();
    const auto writer = replacement_writer<Char>(name, entry);
    std::error_code type_ec;
    if (writer && it->symlink_status(type_ec).type() == std::filesystem::file_type::regular && !runs(*writer)) {
      left.push_back(it->path());
    }
  }
  return left;
}

}  // namespace kelvor::platform
