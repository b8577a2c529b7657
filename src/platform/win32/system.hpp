// The operating-system services of the seam on Windows: the configuration
// folder under RoamingAppData, whole-file reads, atomic file replacement and a
// thread with a stack of a given size; and the folder of this computer's
// data of the user.
#pragma once

#include "platform/platform.hpp"

namespace kelvor::platform::windows {

class WindowsSystem final : public System {
 public:
  // The known folder RoamingAppData joined with the application identifier.
  std::filesystem::path config_directory() override;
  std::optional<std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) override;
  // Writes a temporary file beside the target, flushes it to disk and moves
  // it over the old one in one step. One replacement of a file at a time: it
  // removes the temporary files of the file that no running process writes.
  Status replace_file(const std::filesystem::path& file, std::string_view text) override;
  Status run_on_thread(std::size_t stack_bytes, std::function<void()> job) override;
};

// The known folder LocalAppData joined with the application identifier: data
// that stays on this computer (the web engine's profile, cache included, which
// has no place in a roaming profile). Empty when it cannot be told.
std::filesystem::path local_data_directory();

// The user's Downloads folder; empty when the system names none.
std::filesystem::path downloads_directory();

}  // namespace kelvor::platform::windows
