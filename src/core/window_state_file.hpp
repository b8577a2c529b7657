// The window-state file ".window-state.json": the record of each window, the
// strict reader that discards a damaged file whole, and the exact writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";
// A file of a few windows' records takes a few hundred bytes; anything larger
// than this is not one and is discarded unread.
inline constexpr std::size_t kMaxWindowStateFileBytes = 1 << 20;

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

}  // namespace kelvor
