#include "platform/win32/page_fullscreen.hpp"

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {

void PageFullscreen::attach(const ComPtr<ICoreWebView2>& core) {
  subscribe<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      core.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
      IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, [this](ICoreWebView2* sender, IUnknown*) {
        BOOL on = FALSE;
        if (SUCCEEDED(sender->get_ContainsFullScreenElement(&on))) window_.later([this, on] { change(on != FALSE); });
        return S_OK;
      });
}

void PageFullscreen::change(bool on) {
  if (!window_.hwnd() || on == on_) return;
  if (window_.window_fullscreen()) {  // the window covers the monitor already
    on_ = on;
    return;
  }
  if (on) {
    const auto inner = window_.inner_size();
    const auto outer = window_.outer_position();
    if (!inner || !outer) return;
    // The store keeps the window as it was: what it is told meanwhile is the shell's.
    held_ = std::make_pair(*inner, *outer);
    on_ = true;
    window_.shell_change([&] { (void)window_.cover_monitor(); });
    return;
  }
  on_ = false;
  window_.shell_change([&] { window_.uncover_monitor(); });
  // The held geometry handed back, as the shell's.
  if (held_) {
    const auto [inner, outer] = *std::exchange(held_, std::nullopt);
    if (WindowObserver* store = window_.app().observer()) {
      store->window_resized(window_, inner, GeometryMark::Shell);
      store->window_moved(window_, outer, GeometryMark::Shell);
    }
  }
}

}  // namespace kelvor::platform::win32
