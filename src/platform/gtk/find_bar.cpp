// Ctrl+F's find bar above the page and Ctrl+P's print dialog.

#include "platform/gtk/find_bar.hpp"
#include <string>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/keyboard_focus.hpp"

namespace kelvor::platform::gtk {

namespace {
// Puts a search bar above the web view and runs the page's find controller from it, and gives the
// window Ctrl+F and Ctrl+P. Text in the entry goes through search() to the controller, whose
// answers come back later as signals that write the count label. Stepping to another match passes
// no text, so it relies on the search the controller was last given. The handlers and key closures
// hold a plain pointer to the bar, which must therefore stay at one address while they are
// connected.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxMatches = 1000;
}  // namespace

struct FindSignals {
  static gboolean find_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, FindBar* self) {
    self->open();
    // TRUE marks the key as used, so Ctrl+F goes no further.
    return TRUE;
  }
  static gboolean print_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, FindBar* self) {
    // As window.print() goes: the view's "print" first, whose handlers
    // prepare the operation, then the dialog unless one of them printed.
    auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(self->view_));
    // Stays FALSE when no handler claims the job, and then the dialog opens.
    gboolean handled = FALSE;
    g_signal_emit_by_name(self->view_, "print", operation.get(), &handled);
    if (!handled) webkit_print_operation_run_dialog(operation.get(), self->window_);
    return TRUE;
  }
  static void changed(GtkSearchEntry*, FindBar* self) { self->search(); }
  // Serves Enter in the entry as well as the button, hence the general widget type of the unused
  // first argument.
  static void next(GtkWidget*, FindBar* self) { webkit_find_controller_search_next(webkit_web_view_get_find_controller(self->view_)); }
  static void previous(GtkWidget*, FindBar* self) {
    webkit_find_controller_search_previous(webkit_web_view_get_find_controller(self->view_));
  }
  static void stop(GtkSearchEntry*, FindBar* self) { self->close(); }
  // Shift+Enter goes back, as Enter goes forward.
  static gboolean entry_key(GtkWidget*, GdkEventKey* event, FindBar* self) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
    // FALSE lets other keys reach the entry as usual; a plain Enter then arrives as "activate" and
    // steps forward.
    if (!enter || !(event->state & GDK_SHIFT_MASK)) return FALSE;
    previous(nullptr, self);
    return TRUE;
  }
  static void counted(WebKitFindController*, guint matches, FindBar* self) {
    // Three matches read "Совпадений: 3", none reads "Не найдено", the same words not_found()
    // writes, so the order of the two signals does not matter.
    const std::string text = matches == 0 ? "Не найдено" : "Совпадений: " + std::to_string(matches);
    gtk_label_set_text(GTK_LABEL(self->count_), text.c_str());
  }
  static void not_found(WebKitFindController*, FindBar* self) { gtk_label_set_text(GTK_LABEL(self->count_), "Не найдено"); }
};

namespace {

// Its tooltip is also its name, in place of the one the toolkit takes from the icon.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  set_accessible_name(button, tooltip);
  return button;
}
}  // namespace

FindBar::FindBar(GtkWindow* window, GtkBox* box, WebKitWebView* view) : window_(window), view_(view) {
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Найти на странице");
  set_accessible_name(entry_, "Найти на странице");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
  GtkWidget* previous = icon_button("go-up-symbolic", "Предыдущее совпадение");
  GtkWidget* next = icon_button("go-down-symbolic", "Следующее совпадение");
  count_ = gtk_label_new("");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (GtkWidget* w : {entry_, previous, next, count_}) gtk_box_pack_start(GTK_BOX(row), w, FALSE, FALSE, 0);
  bar_ = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  // The entry sits inside a row, not directly in the bar, so the bar has to be told which entry is
  // its own.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  set_accessible_name(bar_, "Поиск на странице");
  name_icon_buttons(bar_, "Закрыть", {previous, next});
  gtk_box_pack_start(box, bar_, FALSE, FALSE, 0);
  // Positions count from 0, so the bar becomes the box's second child.
  gtk_box_reorder_child(box, bar_, 1);
  // Makes the contents visible, yet the bar stays folded until open() turns search mode on.
  gtk_widget_show_all(bar_);

  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  // The toolkit sends this shortly after typing pauses, so not every keystroke starts a search.
  signals_.push_back(connect_signal(entry_, "search-changed", FindSignals::changed, this));
  signals_.push_back(connect_signal(entry_, "activate", FindSignals::next, this));
  signals_.push_back(connect_signal(entry_, "next-match", FindSignals::next, this));
  signals_.push_back(connect_signal(entry_, "previous-match", FindSignals::previous, this));
  // Escape in the entry sends this.
  signals_.push_back(connect_signal(entry_, "stop-search", FindSignals::stop, this));
  signals_.push_back(connect_signal(entry_, "key-press-event", FindSignals::entry_key, this));
  signals_.push_back(connect_signal(next, "clicked", FindSignals::next, this));
  signals_.push_back(connect_signal(previous, "clicked", FindSignals::previous, this));
  signals_.push_back(connect_signal(finder, "counted-matches", FindSignals::counted, this));
  signals_.push_back(connect_signal(finder, "failed-to-find-text", FindSignals::not_found, this));

  // Keys of their own, not menu items.
  keys_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  // The closure has no destroy notifier and does not own the bar, so the keys must not fire once
  // the bar is gone.
  gtk_accel_group_connect(keys_.get(), GDK_KEY_f, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(FindSignals::find_key), this, nullptr));
  gtk_accel_group_connect(keys_.get(), GDK_KEY_p, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(FindSignals::print_key), this, nullptr));
  gtk_window_add_accel_group(window_, keys_.get());
}

// The bar is revealed before its entry takes the focus. When it is already open, Ctrl+F returns to
// the entry and searches its present text again.
void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  search();
}

void FindBar::close() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
  // Ends the search in the engine too, which removes the highlights from the page.
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
  gtk_label_set_text(GTK_LABEL(count_), "");
  // Otherwise the keyboard would be left without the page after the entry is hidden.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // An emptied entry ends the search and blanks the label, rather than reporting that nothing was
  // found.
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // Counting only yields the number for the label; the search below highlights and selects. Both
  // take the same options and limit, so the number fits what is highlighted.
  webkit_find_controller_count_matches(finder, text, kFindOptions, kMaxMatches);
  webkit_find_controller_search(finder, text, kFindOptions, kMaxMatches);
}

}  // namespace kelvor::platform::gtk
