// The Win32 menu facility: the menu model as a window menu bar, its commands
// and accelerators, and the edit items' keystrokes.

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

// The keystroke each edit item sends the focused window.
std::uint16_t edit_key(PredefinedItem kind) {
  // The virtual-key code of a letter key equals its uppercase ASCII code, so the character itself
  // serves as the key.
  switch (kind) {
    case PredefinedItem::Undo: return 'Z';
    case PredefinedItem::Redo: return 'Y';
    case PredefinedItem::Cut: return 'X';
    case PredefinedItem::Copy: return 'C';
    case PredefinedItem::Paste: return 'V';
    case PredefinedItem::SelectAll: return 'A';
    default: return 0;
  }
}

// Sends Ctrl down, key down, key up, Ctrl up; the zeroed flags of the first two mean a press. All
// four go in one SendInput call so that no other input can slip in between. They land in whichever
// window has the keyboard focus, not in one chosen here.
void send_ctrl_key(std::uint16_t key) {
  INPUT inputs[4]{};
  for (INPUT& input : inputs) input.type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = VK_CONTROL;
  inputs[1].ki.wVk = key;
  inputs[2].ki.wVk = key;
  inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
  inputs[3].ki.wVk = VK_CONTROL;
  inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, inputs, sizeof(INPUT));
}

}  // namespace

Result<MenuHandle> ShellMenus::create_item(const std::string& id, const std::string& label,
                                           const std::string& accelerator) {
  Entry entry;
  entry.id = id;
  entry.label = label;
  if (!accelerator.empty()) {
    // The text is turned into chords before the entry is added, so an unknown shortcut fails the
    // call and leaves no item behind.
    entry.accelerator = windows_keys(accelerator);
    if (!entry.accelerator) return fail("unknown accelerator \"" + accelerator + "\"");
  }
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_predefined(PredefinedItem kind, const std::string& label,
                                                 const AboutMetadata* about) {
  Entry entry;
  entry.kind = Kind::Predefined;
  entry.predefined = kind;
  entry.label = label;
  // Copied, so the caller's metadata need not outlive the call; without it run_predefined shows a
  // default AboutMetadata.
  if (about) entry.about = *about;
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_separator() {
  Entry entry;
  entry.kind = Kind::Separator;
  return add(std::move(entry));
}

// Menus are built from the inside out: the handles must already have entries, and their order is
// the order shown.
Result<MenuHandle> ShellMenus::create_submenu(const std::string& title,
                                              const std::vector<MenuHandle>& entries) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return fail("CreatePopupMenu failed");
  // Recorded before the loop, so an error return further down does not lose the handle.
  owned_.emplace_back(menu);
  for (MenuHandle handle : entries) {
    Entry* e = find(handle);
    if (!e || e->kind == Kind::Bar) return fail("not a menu entry");
    BOOL added = FALSE;
    // The command id carries the handle, and activate subtracts kFirstCommand to get it back:
    // handle 7 becomes kFirstCommand + 7.
    const UINT command = kFirstCommand + handle;
    switch (e->kind) {
      case Kind::Separator:
        added = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case Kind::Submenu:
        // With MF_POPUP the id argument holds the submenu's HMENU instead of a command.
        added = AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(e->menu),
                            wide(e->label).c_str());
        break;
      default: {
        // The shortcut after a tab, as Windows menus show it.
        std::string text = e->label;
        if (e->accelerator) text += "\t" + e->accelerator->label;
        added = AppendMenuW(menu, MF_STRING, command, wide(text).c_str());
      }
    }
    if (!added) return fail("AppendMenu failed");
  }
  // The title is not part of the HMENU; it is kept in the entry and shown once this submenu is
  // appended to a parent menu or a bar.
  Entry entry;
  entry.kind = Kind::Submenu;
  entry.label = title;
  entry.menu = menu;
  return add(std::move(entry));
}

Result<MenuHandle> ShellMenus::create_menu_bar(const std::vector<MenuHandle>& submenus) {
  HMENU bar = CreateMenu();
  if (!bar) return fail("CreateMenu failed");
  owned_.emplace_back(bar);
  for (MenuHandle handle : submenus) {
    Entry* e = find(handle);
    if (!e || e->kind != Kind::Submenu) return fail("not a submenu");
    if (!AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(e->menu), wide(e->label).c_str())) {
      return fail("AppendMenu failed");
    }
  }
  Entry entry;
  entry.kind = Kind::Bar;
  entry.menu = bar;
  return add(std::move(entry));
}

Status ShellMenus::set_application_menu(MenuHandle menu_bar) {
  Entry* e = find(menu_bar);
  if (!e || e->kind != Kind::Bar) return fail("not a menu bar");
  // Kept even when there is no main window yet; an existing one gets the bar at once.
  bar_ = e->menu;
  if (Window* main = app_.window(kMainWindow)) static_cast<ShellWindow*>(main)->set_menu(bar_);
  return {};
}

// Maps a command id back to its entry and runs it; true means it was handled here. Refusing ids up
// to kFirstCommand first also keeps the unsigned subtraction from wrapping.
bool ShellMenus::activate(UINT command) {
  if (command <= kFirstCommand) return false;
  Entry* e = find(static_cast<MenuHandle>(command - kFirstCommand));
  if (!e) return false;
  if (e->kind == Kind::Custom) {
    app_.deliver_menu_event(e->id);
  } else if (e->kind == Kind::Predefined) {
    run_predefined(*e);
  } else {
    return false;
  }
  return true;
}

void ShellMenus::run_predefined(const Entry& entry) {
  switch (entry.predefined) {
    case PredefinedItem::About:
      app_.show_about(entry.about.value_or(AboutMetadata{}));
      return;
    case PredefinedItem::Quit:
      app_.leave_through_pages();
      return;
    default:
      // The focused window gets the shortcut a user would type, so its own undo, clipboard and
      // selection handling does the work.
      send_ctrl_key(edit_key(entry.predefined));
  }
}

// Stops at the first match, so of two items with the same chord the earlier one in entries_ gets
// the key. An item counts once it has been added, whether or not it sits in the current bar.
bool ShellMenus::accelerator(const KeyChord& chord) {
  for (const Entry& e : entries_) {
    if (e.kind != Kind::Custom || !e.accelerator) continue;
    for (const KeyChord& c : e.accelerator->chords) {
      if (c == chord) {
        app_.deliver_menu_event(e.id);
        return true;
      }
    }
  }
  return false;
}

}  // namespace kelvor::platform::win32

namespace kelvor::platform::win32 {

// While the web view has the focus, keys go to its window and not the shell's, so the menu keys
// are picked up from this event. The handler holds a bare this, so the object must outlive it.
void MenuKeys::attach(const ComPtr<ICoreWebView2Controller>& controller) {
  subscribe<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) { return pressed(args); });
}

// A hook procedure gets no context argument, so filter finds its object through this pointer.
MenuKeys* MenuKeys::in_loop_ = nullptr;

// An open menu runs its own modal message loop, and a message-filter hook on this thread is the
// way to see its keys. A second entry while the hook is set changes nothing.
void MenuKeys::menu_loop(bool entered) {
  if (entered) {
    if (hook_) return;
    in_loop_ = this;
    to_page_ = false;
    hook_ = SetWindowsHookExW(WH_MSGFILTER, filter, nullptr, GetCurrentThreadId());
    return;
  }
  if (hook_) UnhookWindowsHookEx(std::exchange(hook_, nullptr));
  if (in_loop_ == this) in_loop_ = nullptr;
  // F6 was pressed in the menu. The focus moves now, after the loop has ended, and not inside
  // filter, where the menu is still closing.
  if (std::exchange(to_page_, false)) {
    if (ICoreWebView2Controller* controller = window_.controller()) {
      controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }
}

LRESULT CALLBACK MenuKeys::filter(int code, WPARAM wparam, LPARAM lparam) {
  const auto* message = reinterpret_cast<const MSG*>(lparam);
  if (code == MSGF_MENU && in_loop_ && message->message == WM_KEYDOWN && message->wParam == VK_F6) {
    in_loop_->to_page_ = true;
    EndMenu();
    // A nonzero result tells the menu loop that the message is dealt with.
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

HRESULT MenuKeys::pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  if (key == VK_MENU) {
    if (down) {
      // Alt opens the menu bar on release, and only if no other key went down in between: Alt,
      // Left, Alt up clears the flag at Left and leaves the bar alone.
      alt_alone_ = true;
    } else if (std::exchange(alt_alone_, false) && window_.enter_menu_bar()) {
      args->put_Handled(TRUE);
    }
    return S_OK;
  }
  if (!down) return S_OK;
  alt_alone_ = false;
  // F6 and Shift+F6 go from one part of the window to the next: here the
  // page and the menu bar (the engine's own download list keeps its keys).
  if (key == VK_F6 && kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && GetKeyState(VK_CONTROL) >= 0 &&
      window_.enter_menu_bar()) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  // Windows delivers a plain F10 as a system key, so the kind is not tested here.
  if (key == VK_F10 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 && window_.enter_menu_bar()) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  KeyChord chord;
  chord.virtual_key = static_cast<std::uint16_t>(key);
  chord.ctrl = GetKeyState(VK_CONTROL) < 0;
  chord.alt = GetKeyState(VK_MENU) < 0 || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  chord.shift = GetKeyState(VK_SHIFT) < 0;
  // Marked handled only on a match, so other keys stay with the page.
  if (window_.app().shell_menus().accelerator(chord)) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace kelvor::platform::win32
