// A page's own fullscreen (a video), kept apart from the window's.

#include "platform/gtk/page_fullscreen.hpp"

#include <memory>

#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

struct FullscreenSignals {
  static gboolean enter_fullscreen(WebKitWebView*, PageFullscreen* self) {
    self->page_fullscreen_ = true;
    self->geometry_held_ = true;
    if (self->menu_bar_) gtk_widget_hide(self->menu_bar_);
    return FALSE;  // the engine makes the window fullscreen
  }

  static gboolean leave_fullscreen(WebKitWebView*, PageFullscreen* self) {
    self->leave_page_fullscreen();
    return FALSE;  // the engine leaves fullscreen; the window's own comes back after it
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, PageFullscreen* self) {
    // Until the window has left the page's fullscreen, its size is still
    // the screen's: a close in between saves the window as it was before.
    if (self->geometry_held_ && !self->page_fullscreen_ && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
        !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
      self->geometry_held_ = false;
      return FALSE;
    }
    if (!self->geometry_held_ && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) {
      self->window_fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    }
    return FALSE;
  }

  // The menu bar is hidden during a page's fullscreen; its keys (F11) still work.
  static gboolean menu_keys_active(GtkWidget*, guint, PageFullscreen* self) { return self->page_fullscreen_; }
};

PageFullscreen::PageFullscreen(GtkWindow* window, WebKitWebView* view) : window_(window) {
  signals_.push_back(connect_signal(view, "enter-fullscreen", FullscreenSignals::enter_fullscreen, this));
  signals_.push_back(connect_signal(view, "leave-fullscreen", FullscreenSignals::leave_fullscreen, this));
  signals_.push_back(connect_signal(window, "window-state-event", FullscreenSignals::window_state, this));
}

void PageFullscreen::set_menu_bar(GtkWidget* menu_bar) {
  menu_bar_ = menu_bar;
  signals_.push_back(connect_signal(menu_bar, "can-activate-accel", FullscreenSignals::menu_keys_active, this));
}

void PageFullscreen::page_gone() {
  if (page_fullscreen_) leave_page_fullscreen();
}

void PageFullscreen::leave_page_fullscreen() {
  page_fullscreen_ = false;
  if (menu_bar_) gtk_widget_show(menu_bar_);
  if (!window_fullscreen_) return;
  geometry_held_ = false;
  // After the engine's own unfullscreen request, which follows this handler.
  using Held = GObjectPtr<GtkWindow>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer window) -> gboolean {
        gtk_window_fullscreen(static_cast<Held*>(window)->get());
        return G_SOURCE_REMOVE;
      },
      CallbackData<Held>::leak(std::make_unique<Held>(Held::retain(window_))), CallbackData<Held>::destroy);
}

}  // namespace kelvor::platform::gtk
