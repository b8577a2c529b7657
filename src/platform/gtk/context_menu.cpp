/*
 * Rewrites the engine's context menu just before it is shown. The signal handler passes the menu
 * to a recursive pass that translates each item's stock action, asks the shell's hook for a label,
 * and builds a replacement item or leaves the item out. Replacements are gathered first and
 * swapped in once the whole menu has been read. A menu that ends up empty is suppressed. The hooks
 * are held by reference, so they must outlive the object that connects the signal.
 */
#include "platform/gtk/context_menu.hpp"

#include <string>

#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

namespace {
// Translates the engine's action into the shell's own enumeration, so the label hook needs no
// WebKit types. Anything not listed, such as a custom item or an action added by a newer engine,
// becomes Other, and the hook then has only the engine's label to tell such items apart.
ContextAction action_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return ContextAction::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return ContextAction::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return ContextAction::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return ContextAction::CopyLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return ContextAction::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return ContextAction::DownloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return ContextAction::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return ContextAction::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return ContextAction::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return ContextAction::Back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return ContextAction::Forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return ContextAction::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return ContextAction::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return ContextAction::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return ContextAction::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return ContextAction::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return ContextAction::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return ContextAction::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return ContextAction::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return ContextAction::InputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return ContextAction::UnicodeControl;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return ContextAction::InsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return ContextAction::SpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return ContextAction::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return ContextAction::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return ContextAction::LearnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return ContextAction::IgnoreGrammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return ContextAction::FontMenu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return ContextAction::Bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return ContextAction::Italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return ContextAction::Underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return ContextAction::Outline;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return ContextAction::InspectElement;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return ContextAction::OpenVideoInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return ContextAction::OpenAudioInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return ContextAction::CopyVideoAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return ContextAction::CopyAudioAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return ContextAction::ToggleMediaControls;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return ContextAction::ToggleMediaLoop;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return ContextAction::EnterVideoFullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return ContextAction::MediaPlay;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return ContextAction::MediaPause;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return ContextAction::MediaMute;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return ContextAction::DownloadVideo;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return ContextAction::DownloadAudio;
    default: return ContextAction::Other;
  }
}

std::string engine_label(WebKitContextMenuItem* item) {
  // The engine offers the label only through GtkAction, which GTK has deprecated; the macros
  // silence the warnings for these calls. A missing action or label becomes an empty string.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

// The items of `menu` as the shell shows them, in a new menu's items;
// separators only between items.
void relabel(WebKitContextMenu* menu, const WindowHooks& hooks) {
  // Replacements are collected here because appending to menu during the walk would change the
  // list being read. Each new item starts with a floating reference, which the append at the end
  // takes over.
  std::vector<WebKitContextMenuItem*> shown;  // floating until appended
  bool separator_due = false;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator is only noted here and added once another item follows. Leading and trailing
      // ones vanish and runs collapse: separator, A, separator, separator, B, separator becomes A,
      // separator, B.
      separator_due = !shown.empty();
      continue;
    }
    const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
    const auto label = hooks.context_menu_label(action_of(stock), engine_label(item));
    // No label means the item is left out. separator_due is kept, so the separators on both sides
    // of a dropped item merge into one.
    if (!label) continue;
    WebKitContextMenuItem* replacement = nullptr;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      // The submenu is relabelled in place first, so the count below sees only what the shell
      // kept. An entry whose submenu came out empty is dropped, even though it has a label itself.
      relabel(submenu, hooks);
      if (webkit_context_menu_get_n_items(submenu) == 0) continue;
      // The submenu moves to the new item.
      auto* moved = webkit_context_menu_new();
      // Each pass takes the first item out, so the count falls to zero and the order is kept.
      while (webkit_context_menu_get_n_items(submenu) > 0) {
        WebKitContextMenuItem* first = webkit_context_menu_first(submenu);
        // Removing the item releases the submenu's reference, which may be the last one. This
        // extra reference keeps the item alive until moved holds its own.
        g_object_ref(first);
        webkit_context_menu_remove(submenu, first);
        webkit_context_menu_append(moved, first);
        g_object_unref(first);
      }
      replacement = webkit_context_menu_item_new_with_submenu(label->c_str(), moved);
    } else {
      // The stock action is carried over; only the label changes.
      replacement = webkit_context_menu_item_new_from_stock_action_with_label(stock, label->c_str());
    }
    // Placed ahead of the item that made it necessary. Items skipped above never get this far, so
    // they cannot leave a stray separator.
    if (separator_due) shown.push_back(webkit_context_menu_item_new_separator());
    separator_due = false;
    shown.push_back(replacement);
  }
  // The old items go only now, because the loop reads the menu's own list and the items in it. For
  // a submenu this same step leaves the relabelled items in place for the caller to move.
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : shown) webkit_context_menu_append(menu, item);
}
}  // namespace

// A friend of ContextMenu, so that the plain static callback GLib needs can reach the private
// hooks_.
struct ContextMenuSignals {
  static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                               ContextMenu* self) {
    // Without a label hook the engine's menu stays as it is.
    if (self->hooks_.context_menu_label) relabel(menu, self->hooks_);
    // An empty menu is not shown at all.
    return webkit_context_menu_get_n_items(menu) == 0;
  }
};

// The handler receives this as its data, so the connection is kept in signals_ and ends with the
// object. The class cannot be copied, and its address must stay the same while connected.
ContextMenu::ContextMenu(WebKitWebView* view, const WindowHooks& hooks) : hooks_(hooks) {
  signals_.push_back(connect_signal(view, "context-menu", ContextMenuSignals::context_menu, this));
}

}  // namespace kelvor::platform::gtk
