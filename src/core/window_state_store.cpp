// The window-state store: restoring each window's place at creation, tracking
// the user's changes, and writing them at exit.

#include "core/window_state_store.hpp"

#include <initializer_list>
#include <utility>
#include <variant>

namespace kelvor {

namespace {

// Does a corner of the record's rectangle lie on the monitor (left and top
// edges inclusive, right and bottom exclusive)?
bool on_monitor(const platform::Monitor& m, const WindowRecord& r) {
  const std::int64_t left = m.position.x, top = m.position.y;
  const std::int64_t right = left + m.size.width, bottom = top + m.size.height;
  const std::int64_t xs[] = {r.x, std::int64_t{r.x} + r.width};
  const std::int64_t ys[] = {r.y, std::int64_t{r.y} + r.height};
  for (std::int64_t x : xs)
    for (std::int64_t y : ys)
      if (x >= left && x < right && y >= top && y < bottom) return true;
  return false;
}

using FlagQuery = std::pair<Result<bool> (platform::Window::*)(), bool*>;

// Asks each query in order; the first failure ends it, answers before it stay.
Status read_flags(platform::Window& w, std::initializer_list<FlagQuery> flags) {
  for (auto [query, member] : flags) {
    auto answer = (w.*query)();
    if (!answer) return answer.error();
    *member = *answer;
  }
  return {};
}

// Inner size (kept only when both sides are above zero), then outer position.
Status read_geometry(WindowRecord& r, platform::Window& w) {
  auto size = w.inner_size();
  if (!size) return size.error();
  if (size->width > 0 && size->height > 0) {
    r.width = size->width;
    r.height = size->height;
  }
  auto position = w.outer_position();
  if (!position) return position.error();
  r.x = position->x;
  r.y = position->y;
  return {};
}

// The record of the window as it is now; nothing if a query fails.
Result<WindowRecord> capture(platform::Window& w) {
  WindowRecord r;
  if (Status s = read_geometry(r, w); !s) return s.error();
  if (Status s = read_flags(w, {{&platform::Window::is_maximized, &r.maximized},
                                {&platform::Window::is_visible, &r.visible},
                                {&platform::Window::is_decorated, &r.decorated},
                                {&platform::Window::is_fullscreen, &r.fullscreen}});
      !s)
    return s.error();
  return r;
}

// Updates r from the window; the first failing query ends it, and members
// set before it keep their new values. prev_x and prev_y stay as they are.
Status refresh(WindowRecord& r, platform::Window& w) {
  auto maximized = w.is_maximized();
  if (!maximized) return maximized.error();
  auto minimized = w.is_minimized();
  if (!minimized) return minimized.error();
  r.maximized = *maximized;
  if (Status s = read_flags(w, {{&platform::Window::is_fullscreen, &r.fullscreen},
                                {&platform::Window::is_decorated, &r.decorated},
                                {&platform::Window::is_visible, &r.visible}});
      !s)
    return s;
  if (*maximized || *minimized) return {};
  return read_geometry(r, w);
}

// A failing query counts as a no.
bool yes(const Result<bool>& answer) { return answer.ok() && *answer; }

}  // namespace

WindowStateStore::WindowStateStore(platform::System& system, std::filesystem::path config_dir)
    : system_(system), dir_(std::move(config_dir)) {}

std::filesystem::path WindowStateStore::file() const {
  if (dir_.empty()) return {};
  return dir_ / WINDOW_STATE_FILE_NAME;
}

WindowStateTable WindowStateStore::table() const {
  std::lock_guard lock(table_lock_);
  return table_;
}

void WindowStateStore::initialise() {
  std::optional<WindowStateTable> loaded;
  if (!dir_.empty())
    if (auto text = system_.read_file(file(), kMaxWindowStateFileBytes)) loaded = parse_window_state(*text);
  std::lock_guard lock(table_lock_);
  table_ = loaded ? std::move(*loaded) : WindowStateTable{};
}

void WindowStateStore::window_created(platform::Window& window) {
  {
    std::lock_guard lock(table_lock_);
    Tracked& t = windows_[window.label()];
    t.followed = true;
    t.guard = RestoreGuard{true, std::nullopt, false};
  }
  restore(window);
  std::lock_guard lock(table_lock_);
  windows_[window.label()].guard.restoring = false;
}

// Asks for a position or a size and awaits the window's report of it; a
// refused request changes nothing, so nothing is awaited then.
Status WindowStateStore::request(platform::Window& w, Target target) {
  const auto await = [&](bool on) {
    std::lock_guard lock(table_lock_);
    RestoreGuard& guard = windows_[w.label()].guard;
    if (const auto* position = std::get_if<platform::Position>(&target))
      guard.position = on ? std::optional(*position) : std::nullopt;
    else
      guard.size = on;
  };
  await(true);
  Status done = std::holds_alternative<platform::Position>(target)
                    ? w.set_position(std::get<platform::Position>(target))
                    : w.set_size(std::get<platform::Size>(target));
  if (!done) await(false);
  return done;
}

// The first request that fails ends the restore; the failure is dropped.
// The table lock is not held across window requests, which may deliver
// move and resize events on this thread before they return.
void WindowStateStore::restore(platform::Window& w) {
  std::optional<WindowRecord> saved;
  {
    std::lock_guard lock(table_lock_);
    if (auto it = table_.find(w.label()); it != table_.end() && !it->second.empty())
      saved = it->second;
  }
  bool show = true;
  if (!saved) {
    auto now = capture(w);
    if (!now) return;
    std::lock_guard lock(table_lock_);
    table_.insert_or_assign(w.label(), *now);
  } else {
    const WindowRecord& r = *saved;
    if (!w.set_decorations(r.decorated)) return;
    auto monitors = w.monitors();
    if (!monitors) return;
    // A record of a monitor no longer attached leaves the placement to the system.
    const platform::Position position =
        r.maximized ? platform::Position{r.prev_x, r.prev_y} : platform::Position{r.x, r.y};
    for (const auto& m : *monitors)
      if (on_monitor(m, r) && !request(w, position)) return;
    if (!request(w, platform::Size{r.width, r.height})) return;
    if (r.maximized && !w.maximize()) return;
    if (!w.set_fullscreen(r.fullscreen)) return;
    show = r.visible;
  }
  if (show && w.show()) (void)w.set_focus();
}

// The guard sees every report, repeats too: the window's answer to a
// request may be the geometry it already had.
void WindowStateStore::window_moved(platform::Window& window, platform::Position outer,
                                    platform::GeometryMark mark) {
  {
    std::lock_guard lock(table_lock_);
    Tracked& t = windows_[window.label()];
    const bool repeat = t.position == outer;
    t.position = outer;
    if (!t.followed || mark == platform::GeometryMark::Shell) return;
    RestoreGuard& guard = t.guard;
    const bool own = guard.restoring || guard.position.has_value();
    if (guard.position == outer) guard.position.reset();
    if (own || repeat) return;
  }
  if (yes(window.is_minimized())) return;
  std::lock_guard lock(table_lock_);
  auto it = table_.find(window.label());
  if (it == table_.end()) return;
  WindowRecord& r = it->second;
  r.prev_x = r.x;
  r.prev_y = r.y;
  r.x = outer.x;
  r.y = outer.y;
}

void WindowStateStore::window_resized(platform::Window& window, platform::Size inner,
                                      platform::GeometryMark mark) {
  {
    std::lock_guard lock(table_lock_);
    Tracked& t = windows_[window.label()];
    const bool repeat = t.size == inner;
    t.size = inner;
    if (!t.followed || mark == platform::GeometryMark::Shell) return;
    RestoreGuard& guard = t.guard;
    const bool own = guard.restoring || guard.size;
    guard.size = false;
    if (own || repeat) return;
  }
  if (yes(window.is_minimized()) || yes(window.is_maximized())) return;
  std::lock_guard lock(table_lock_);
  auto it = table_.find(window.label());
  if (it == table_.end()) return;
  windows_[window.label()].size_before = platform::Size{it->second.width, it->second.height};
  it->second.width = inner.width;
  it->second.height = inner.height;
}

void WindowStateStore::keep_size_from_before_maximize(const std::string& label, WindowRecord& r,
                                                      platform::Window& w) {
  if (!r.maximized) return;
  auto t = windows_.find(label);
  if (t == windows_.end() || !t->second.size_before) return;
  auto inner = w.inner_size();
  if (!inner || inner->width != r.width || inner->height != r.height) return;
  r.width = t->second.size_before->width;
  r.height = t->second.size_before->height;
  t->second.size_before.reset();
}

void WindowStateStore::close_requested(platform::Window& window) {
  std::lock_guard lock(table_lock_);
  if (auto it = table_.find(window.label()); it != table_.end() && refresh(it->second, window))
    keep_size_from_before_maximize(it->first, it->second, window);
}

void WindowStateStore::application_exit(platform::Application& app) { (void)save(app); }

Status WindowStateStore::save(platform::Application& app) {
  if (dir_.empty()) return fail("no configuration directory");
  std::lock_guard lock(table_lock_);
  for (auto& [label, record] : table_) {
    if (platform::Window* window = app.window(label)) {
      if (Status refreshed = refresh(record, *window); !refreshed) return refreshed;
      keep_size_from_before_maximize(label, record, *window);
    }
  }
  return system_.replace_file(file(), serialize_window_state(table_));
}

}  // namespace kelvor
