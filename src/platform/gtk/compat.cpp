// The helpers over the differences between GTK / WebKitGTK versions and
// windowing systems that compat.hpp declares.

// The windowing-system headers stay in this file: Xlib defines macros
// (Status, Bool, None) that clash with the rest of the program.
#include "platform/gtk/compat.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <memory>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace kelvor::platform::gtk::compat {

// Asynchronous: `done` runs later from the main loop, after this function has returned. With an
// engine before 2.40 it is dropped without being called.
void read_raw_title(WebKitWebView* view, std::function<void(std::string)> done) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  // textContent gives the text as written, while document.title would strip and collapse its white
  // space.
  static constexpr char kScript[] =
      "(function () { var t = document.querySelector('title'); return t ? t.textContent : null; })()";
  using Done = std::function<void(std::string)>;
  webkit_web_view_evaluate_javascript(
      view, kScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the ownership given up by leak() below, so the callback is freed on each
        // path, a failed script included.
        auto done = CallbackData<Done>::take(data);
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        // A failed script gives a null value and a page without a title element gives a JavaScript
        // null; neither calls `done`. An empty title element still does, with an empty text.
        if (value && jsc_value_is_string(value.get())) {
          GCharPtr text(jsc_value_to_string(value.get()));
          (*done)(text ? text.get() : "");
        }
      },
      CallbackData<Done>::leak(std::make_unique<Done>(std::move(done))));
#else
  (void)view;
  (void)done;
#endif
}

guint32 user_time_for(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  // Null until the widget is realized; the answer is then GDK_CURRENT_TIME, which is 0.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

void set_activation_token(GtkWindow* window, const std::string& token) {
  // On Wayland the next present activates with it; on X11 a "_TIME" id
  // carries the launcher's time and a real one ends its startup notification.
  gtk_window_set_startup_id(window, token.c_str());
}

bool configure_carries_position(const GdkEventConfigure* event) {
#ifdef GDK_WINDOWING_X11
  if (event->window && GDK_IS_X11_WINDOW(event->window)) return event->send_event != 0;
#endif
  (void)event;
  // Wayland ends up here too, so true does not mean that positions exist; display_has_positions()
  // answers that.
  return true;
}

bool display_has_positions(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
  (void)display;
  return true;
}

}  // namespace kelvor::platform::gtk::compat
