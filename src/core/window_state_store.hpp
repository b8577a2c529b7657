// The window-state store: keeps each window's size, position and state in
// the window-state file of the configuration directory, restores it when the
// window is created and writes it when the application exits.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "core/window_state_file.hpp"
#include "platform/platform.hpp"

namespace kelvor {

class WindowStateStore : public platform::WindowObserver {
 public:
  // Reads and writes its file in config_dir through the system's file
  // services; an empty directory disables loading and saving.
  WindowStateStore(platform::System& system, std::filesystem::path config_dir);

  void initialise() override;
  void window_created(platform::Window& window) override;
  void window_moved(platform::Window& window, platform::Position outer,
                    platform::GeometryMark mark) override;
  void window_resized(platform::Window& window, platform::Size inner,
                      platform::GeometryMark mark) override;
  void close_requested(platform::Window& window) override;
  void application_exit(platform::Application& app) override;

  std::filesystem::path file() const;
  WindowStateTable table() const;  // a copy, for inspection

 private:
  // The restore guard of one window. The restore's own moves and resizes
  // are not the user's: those delivered while it runs, and those the window
  // manager makes later to honour it, whenever they come. The position asked
  // for is awaited until the window reports it (the positions it passes on
  // the way are the window manager's); the size asked for ends with the next
  // size the window reports, which is the one asked for or the one the
  // window manager clamped it to.
  struct RestoreGuard {
    bool restoring = false;
    std::optional<platform::Position> position;
    bool size = false;
  };

  // What the store knows of a window beyond its record. Backends report
  // every geometry from the window's creation on; the store follows it from
  // its restore on, and tells a change from a repeat by the last report,
  // whoever made it.
  struct Tracked {
    bool followed = false;
    std::optional<platform::Position> position;
    std::optional<platform::Size> size;
    // The recorded size before the last recorded resize: where the window
    // system tells the size of a maximize before its state (Wayland), that
    // resize looked like the user's.
    std::optional<platform::Size> size_before;
    RestoreGuard guard;
  };
  // A maximized window whose record holds its maximized size gets back the
  // size from before.
  void keep_size_from_before_maximize(const std::string& label, WindowRecord& r, platform::Window& w);

  void restore(platform::Window& window);
  using Target = std::variant<platform::Position, platform::Size>;
  Status request(platform::Window& window, Target target);
  Status save(platform::Application& app);

  platform::System& system_;
  std::filesystem::path dir_;
  mutable std::mutex table_lock_;
  WindowStateTable table_;                 // guarded by table_lock_
  std::map<std::string, Tracked> windows_;  // guarded by table_lock_
};

}  // namespace kelvor
