// The operating-system services of the seam on POSIX systems: the XDG
// configuration folder, whole-file reads, atomic file replacement and a
// thread with a stack of a given size.
#pragma once

#include "platform/platform.hpp"

namespace kelvor::platform::posix {

class PosixSystem final : public System {
 public:
  // $XDG_CONFIG_HOME (when absolute), else ~/.config, joined with the
  // application identifier.
  std::filesystem::path config_directory() override;
  std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) override;
  // Writes a temporary file beside the target, flushes it to disk and
  // renames it over the old one. One replacement of a file at a time: it
  // removes the temporary files of the file that no running process writes.
  Status replace_file(const std::filesystem::path& file, std::string_view text) override;
  Status run_on_thread(std::size_t stack_bytes, std::function<void()> job) override;
};

}  // namespace kelvor::platform::posix
