// The GTK menu facility: the menu model's items, submenus and menu bar as GTK
// menus, and their key bindings.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/backend.hpp"

namespace kelvor::platform::gtk {
namespace {

// GTK hands out a new widget with a floating reference, so it is retained here, whereas the
// accelerator group in attach_to comes with a full reference and is adopted.
GObjectPtr<GtkWidget> labelled_item(const std::string& label) {
  // Plain labels: no mnemonic, so no access-key marker is read from the text.
  return GObjectPtr<GtkWidget>::retain(gtk_menu_item_new_with_label(label.c_str()));
}

// The callback moves to the heap because the signal can fire long after this call returns. The
// closure's destroy notifier frees it when the handler goes, at the latest with the item, so
// callbacks must capture by value whatever the caller's frame owns.
template <class F>
void on_activate(GtkWidget* item, F callback) {
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<F*>(data))(); }),
      CallbackData<F>::leak(std::make_unique<F>(std::move(callback))),
      [](gpointer data, GClosure*) { CallbackData<F>::destroy(data); }, static_cast<GConnectFlags>(0));
}

// A null result means the kind has no editing command; create_predefined relies on that to go on
// to About and Quit.
const char* editing_command(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

}  // namespace

Result<MenuHandle> ShellMenus::create_item(const std::string& id, const std::string& label,
                                           const std::string& accelerator) {
  Entry entry;
  // An empty accelerator means an item without keys. One that yields no bindings fails here,
  // before a widget is built or an entry added.
  if (!accelerator.empty()) {
    entry.keys = key_bindings(accelerator);
    if (entry.keys.empty()) return fail("unknown accelerator \"" + accelerator + "\"");
  }
  entry.widget = labelled_item(label);
  on_activate(entry.widget.get(), [app = &app_, id] { app->deliver_menu_event(id); });
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_predefined(PredefinedItem kind, const std::string& label,
                                                 const AboutMetadata* about) {
  Entry entry;
  entry.widget = labelled_item(label);
  ShellApp* app = &app_;
  if (const char* command = editing_command(kind)) {
    on_activate(entry.widget.get(), [app, command] { app->execute_editing_command(command); });
  } else if (kind == PredefinedItem::About) {
    if (!about) return fail("the About item needs its metadata");
    // The metadata is copied into the callback, since `about` is only the caller's pointer and the
    // item may be activated much later.
    on_activate(entry.widget.get(), [app, metadata = *about] { app->show_about(metadata); });
  } else if (kind == PredefinedItem::Quit) {
    on_activate(entry.widget.get(), [app] { leave_through_pages(*app); });
  } else {
    return fail("unknown predefined menu item");
  }
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_separator() {
  Entry entry;
  entry.widget = GObjectPtr<GtkWidget>::retain(gtk_separator_menu_item_new());
  return add(std::move(entry));
}

// Builds a submenu from entries that already exist and returns the title item's handle, which can
// in turn be a child of another submenu or of the bar.
Result<MenuHandle> ShellMenus::create_submenu(const std::string& title,
                                              const std::vector<MenuHandle>& children) {
  GtkWidget* menu = gtk_menu_new();
  Entry entry;
  entry.widget = labelled_item(title);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry.widget.get()), menu);
  for (MenuHandle h : children) {
    Entry* child = find(h);
    // A GTK widget can have only one parent, so an entry is placed once. A handle listed twice, as
    // in {3, 3}, is caught too: the first pass marks it used and the second fails.
    if (!child || child->used || child->is_bar) return fail("invalid menu entry for \"" + title + "\"");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), child->widget.get());
    child->used = true;
  }
  // Kept so that bind_keys can walk down the tree later.
  entry.children = children;
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_menu_bar(const std::vector<MenuHandle>& submenus) {
  Entry entry;
  entry.widget = GObjectPtr<GtkWidget>::retain(gtk_menu_bar_new());
  for (MenuHandle h : submenus) {
    Entry* child = find(h);
    if (!child || child->used || child->is_bar) return fail("invalid submenu for the menu bar");
    gtk_menu_shell_append(GTK_MENU_SHELL(entry.widget.get()), child->widget.get());
    child->used = true;
  }
  entry.children = submenus;
  entry.is_bar = true;
  return add(std::move(entry));
}

// Works whether or not the main window exists yet: without one the bar is only recorded, for a
// later attach_to to place.
Status ShellMenus::set_application_menu(MenuHandle menu_bar) {
  Entry* bar = find(menu_bar);
  if (!bar || !bar->is_bar || bar->used) return fail("not a menu bar");
  if (application_menu_ != 0) return fail("the application menu is installed already");
  // Must be set before attach_to runs, which returns at once while this is 0.
  application_menu_ = menu_bar;
  bar->used = true;
  if (ShellWindow* main = app_.shell_window(kMainWindow)) attach_to(*main);
  return {};
}

// Binds depth first. Entries without keys, such as separators and submenu titles, only pass the
// walk on. It ends because a submenu or bar can name only entries made before it.
void ShellMenus::bind_keys(MenuHandle handle, GtkAccelGroup* group) {
  Entry* entry = find(handle);
  if (!entry) return;
  for (std::size_t i = 0; i < entry->keys.size(); ++i) {
    const KeyBinding& key = entry->keys[i];
    // The first binding is printed beside the label; the others only act.
    gtk_widget_add_accelerator(entry->widget.get(), "activate", group, key.keyval, key.modifiers,
                               i == 0 ? GTK_ACCEL_VISIBLE : static_cast<GtkAccelFlags>(0));
  }
  for (MenuHandle child : entry->children) bind_keys(child, group);
}

// The accelerator group doubles as the mark that the bar is placed, so only the first window to
// get this far receives it.
void ShellMenus::attach_to(ShellWindow& window) {
  if (application_menu_ == 0 || accelerators_) return;  // nothing installed, or placed already
  accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  bind_keys(application_menu_, accelerators_.get());
  window.attach_menu_bar(find(application_menu_)->widget.get(), accelerators_.get());
}

}  // namespace kelvor::platform::gtk
