// F6 between the window's parts, the document focused for screen readers,
// and the accessible names of the shell's own widgets.

#include "platform/gtk/keyboard_focus.hpp"

#include "platform/gtk/compat.hpp"
#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

namespace {
// WebKitGTK reports a document as focused only while an element of it has
// the focus. Where none has, the root element takes it, without a ring and
// without moving the page. The tab stop it is lent for that goes once an
// element of the page takes the focus (not when the window loses it).
constexpr char kFocusDocument[] = R"js((() => {
  const root = document.documentElement;
  const now = document.activeElement;
  if (!root || (now && now !== document.body && now !== root)) return;
  if (!root.hasAttribute("tabindex")) {
    root.tabIndex = -1;
    const drop = () => {
      if (!document.hasFocus()) return;
      root.removeAttribute("tabindex");
      root.removeEventListener("blur", drop);
    };
    root.addEventListener("blur", drop);
  }
  root.focus({ preventScroll: true, focusVisible: false });
})();)js";

bool is_f6(const GdkEventKey* event, bool* backwards) {
  if (event->keyval != GDK_KEY_F6 && event->keyval != GDK_KEY_F16) return false;
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods & ~GDK_SHIFT_MASK) return false;
  *backwards = (mods & GDK_SHIFT_MASK) != 0;
  return true;
}

void walk_buttons(GtkWidget* widget, const char* name, const std::vector<GtkWidget*>& named) {
  if (GTK_IS_BUTTON(widget) && !gtk_button_get_label(GTK_BUTTON(widget))) {
    bool skip = false;
    for (GtkWidget* w : named) skip = skip || w == widget;
    if (!skip) set_accessible_name(widget, name);
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  struct Walk {
    const char* name;
    const std::vector<GtkWidget*>* named;
  } walk{name, &named};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* w = static_cast<Walk*>(data);
        walk_buttons(child, w->name, *w->named);
      },
      &walk);
}
}  // namespace

bool KeysAtPage::reached_view(const KeyStamp& key) {
  for (auto it = passed_.begin(); it != passed_.end(); ++it) {
    if (*it == key) {
      passed_.erase(it);
      return true;
    }
  }
  passed_.push_back(key);
  if (passed_.size() > 64) passed_.pop_front();
  return false;
}

bool KeysAtPage::passed(const KeyStamp& key) const {
  for (const auto& k : passed_) {
    if (k == key) return true;
  }
  return false;
}

std::size_t next_part(std::size_t count, std::optional<std::size_t> current, bool backwards) {
  if (count == 0) return 0;
  if (!current || *current >= count) return backwards ? count - 1 : 0;
  return backwards ? (*current + count - 1) % count : (*current + 1) % count;
}

void set_accessible_name(GtkWidget* widget, const char* name) {
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name);
}

void name_icon_buttons(GtkWidget* root, const char* name, const std::vector<GtkWidget*>& named) {
  walk_buttons(root, name, named);
}

namespace {
KeyStamp stamp(const GdkEventKey* event) { return {event->time, event->keyval, event->hardware_keycode}; }
}  // namespace

struct FocusSignals {
  static gboolean window_key(GtkWidget*, GdkEventKey* event, KeyboardFocus* self) {
    GtkWidget* view = GTK_WIDGET(self->view_);
    if (self->keys_.passed(stamp(event)) && !gtk_widget_has_focus(view)) {
      // Given back after the keyboard left the page: through the view, which
      // then takes it for the one it gave back, then on as before.
      gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    }
    bool backwards = false;
    if (!is_f6(event, &backwards)) return FALSE;
    self->cycle(backwards, gtk_window_get_focus(self->window_));
    return TRUE;
  }
  // While the menu bar is open it holds the keyboard, and the window sees no key.
  static gboolean menu_key(GtkWidget* bar, GdkEventKey* event, KeyboardFocus* self) {
    bool backwards = false;
    if (!is_f6(event, &backwards)) return FALSE;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
    self->cycle(backwards, bar);
    return TRUE;
  }
  static gboolean view_key(GtkWidget*, GdkEventKey* event, KeyboardFocus* self) {
    self->keys_.reached_view(stamp(event));
    return FALSE;
  }
  static gboolean view_focus_in(GtkWidget*, GdkEvent*, KeyboardFocus* self) {
    self->focus_document();
    return FALSE;
  }
  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, KeyboardFocus* self) {
    if (event == WEBKIT_LOAD_FINISHED && gtk_widget_has_focus(GTK_WIDGET(view))) self->focus_document();
  }
};

KeyboardFocus::KeyboardFocus(GtkWindow* window, GtkBox* box, WebKitWebView* view)
    : window_(window), box_(box), view_(view) {
  signals_.push_back(connect_signal(window, "key-press-event", FocusSignals::window_key, this));
  signals_.push_back(connect_signal(view, "key-press-event", FocusSignals::view_key, this));
  signals_.push_back(connect_signal(view, "focus-in-event", FocusSignals::view_focus_in, this));
  signals_.push_back(connect_signal(view, "load-changed", FocusSignals::load_changed, this));
}

void KeyboardFocus::set_menu_bar(GtkWidget* menu_bar) {
  menu_bar_ = menu_bar;
  signals_.push_back(connect_signal(menu_bar, "key-press-event", FocusSignals::menu_key, this));
}

std::vector<GtkWidget*> KeyboardFocus::parts() const {
  std::vector<GtkWidget*> parts;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  for (GList* l = children; l; l = l->next) {
    auto* child = static_cast<GtkWidget*>(l->data);
    if (!gtk_widget_get_visible(child)) continue;
    if (GTK_IS_SEARCH_BAR(child)) {
      if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(child))) parts.push_back(child);
    } else if (GTK_IS_BOX(child)) {
      GList* inner = gtk_container_get_children(GTK_CONTAINER(child));
      for (GList* i = inner; i; i = i->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(i->data))) parts.push_back(GTK_WIDGET(i->data));
      }
      g_list_free(inner);
    } else {
      parts.push_back(child);
    }
  }
  g_list_free(children);
  return parts;
}

void KeyboardFocus::cycle(bool backwards, GtkWidget* from) {
  const std::vector<GtkWidget*> list = parts();
  std::optional<std::size_t> current;
  for (std::size_t i = 0; from && i < list.size(); ++i) {
    if (from == list[i] || gtk_widget_is_ancestor(from, list[i])) current = i;
  }
  if (list.empty()) return;
  enter(list[next_part(list.size(), current, backwards)]);
}

void KeyboardFocus::enter(GtkWidget* part) {
  if (part == menu_bar_) {
    gtk_menu_shell_select_first(GTK_MENU_SHELL(part), FALSE);
  } else if (part == GTK_WIDGET(view_)) {
    gtk_widget_grab_focus(part);
    focus_document();  // the view may have the keyboard already
  } else {
    gtk_widget_child_focus(part, GTK_DIR_TAB_FORWARD);
  }
}

void KeyboardFocus::focus_document() { compat::evaluate_script(view_, kFocusDocument); }

}  // namespace kelvor::platform::gtk
