// The windowing-system headers stay in this file: Xlib defines macros
// (Status, Bool, None) that clash with the rest of the program.
#include "platform/gtk/compat.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace kelvor::platform::gtk::compat {

guint32 user_time_for(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
#endif
  (void)window;
  return GDK_CURRENT_TIME;
}

bool display_has_positions(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
  (void)display;
  return true;
}

}  // namespace kelvor::platform::gtk::compat
