// The window-state store: keeps each window's size, position and state in
// ".window-state.json" in the configuration directory, restores it when the
// window is created and writes it when the application exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/platform.hpp"

namespace kelvor {

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";

// Geometry in physical pixels.
struct WindowRecord {
  std::uint32_t width = 0;   // inner size
  std::uint32_t height = 0;
  std::int32_t x = 0;        // outer position
  std::int32_t y = 0;
  std::int32_t prev_x = 0;   // x and y before the latest recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = false;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
  // A record of nothing but zeros and false counts as no record at all.
  bool empty() const { return *this == WindowRecord{}; }
};

// Window label -> record.
using WindowStateTable = std::map<std::string, WindowRecord>;

// Nothing when the text breaks any rule; no part of a damaged file is used.
std::optional<WindowStateTable> parse_window_state(std::string_view text);
// The file's text: "{}" for an empty table, otherwise two- and four-blank
// indentation, members in their fixed order, no final line end.
std::string serialize_window_state(const WindowStateTable& table);

class WindowStateStore : public platform::WindowObserver {
 public:
  // Reads and writes its file in config_dir through the system's file
  // services; an empty directory disables loading and saving.
  WindowStateStore(platform::System& system, std::filesystem::path config_dir);

  void initialise() override;
  void window_created(platform::Window& window) override;
  void window_moved(platform::Window& window, platform::Position outer) override;
  void window_resized(platform::Window& window, platform::Size inner) override;
  void close_requested(platform::Window& window) override;
  void application_exit(platform::Application& app) override;

  std::filesystem::path file() const;
  WindowStateTable table() const;  // a copy, for inspection

 private:
  void restore(platform::Window& window);
  Status save(platform::Application& app);

  platform::System& system_;
  std::filesystem::path dir_;
  mutable std::mutex table_lock_;
  WindowStateTable table_;  // guarded by table_lock_
  // Held for the whole of a restore; the move and resize handlers skip their
  // event while it is held, so the restore's own changes are not recorded.
  // A flag rather than a mutex: a toolkit may deliver those events
  // synchronously, on the same thread, from inside the restore.
  std::atomic<bool> restoring_{false};
};

}  // namespace kelvor
