#include "platform/gtk/accelerator.hpp"

#include <glib.h>

#include <string_view>

namespace kelvor::platform::gtk {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// The keys of one key name: the main key first, then its alternatives.
std::vector<guint> keys_for(std::string_view name) {
  const std::string n = lower(name);
  if (n == "plus") return {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add};
  if (n == "-" || n == "minus") return {GDK_KEY_minus, GDK_KEY_KP_Subtract};
  if (n == "=" || n == "equal") return {GDK_KEY_equal};
  if (n == "left") return {GDK_KEY_Left};
  if (n == "right") return {GDK_KEY_Right};
  if (n == "up") return {GDK_KEY_Up};
  if (n == "down") return {GDK_KEY_Down};
  if (n == "escape" || n == "esc") return {GDK_KEY_Escape};
  if (n == "enter" || n == "return") return {GDK_KEY_Return};
  if (n == "space") return {GDK_KEY_space};
  if (n == "tab") return {GDK_KEY_Tab};
  if (n == "backspace") return {GDK_KEY_BackSpace};
  if (n == "delete") return {GDK_KEY_Delete};
  if (n == "home") return {GDK_KEY_Home};
  if (n == "end") return {GDK_KEY_End};
  if (n == "pageup") return {GDK_KEY_Page_Up};
  if (n == "pagedown") return {GDK_KEY_Page_Down};
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
    int number = 0;
    for (char c : n.substr(1)) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return {static_cast<guint>(GDK_KEY_F1 + number - 1)};
    return {};
  }
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= '0' && c <= '9') {
      return {static_cast<guint>(GDK_KEY_0 + (c - '0')), static_cast<guint>(GDK_KEY_KP_0 + (c - '0'))};
    }
    if (c >= 'a' && c <= 'z') return {static_cast<guint>(GDK_KEY_a + (c - 'a'))};
    return {gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)))};
  }
  return {};
}

}  // namespace

std::vector<KeyBinding> parse_accelerator(const std::string& text) {
  if (text.empty()) return {};
  // Split at "+", keeping a trailing "+" as the key itself ("Ctrl++").
  std::vector<std::string_view> parts;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto pos = rest.find('+', 1);
    if (pos == std::string_view::npos) {
      parts.push_back(rest);
      break;
    }
    parts.push_back(rest.substr(0, pos));
    rest.remove_prefix(pos + 1);
  }
  if (parts.empty()) return {};

  guint modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      modifiers |= GDK_CONTROL_MASK;
    } else if (m == "alt" || m == "option") {
      modifiers |= GDK_MOD1_MASK;
    } else if (m == "shift") {
      modifiers |= GDK_SHIFT_MASK;
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command") {
      modifiers |= GDK_SUPER_MASK;
    } else {
      return {};
    }
  }
  std::vector<KeyBinding> bindings;
  const std::string_view key = parts.back() == "" ? std::string_view("+") : parts.back();
  for (guint keyval : keys_for(key == "+" ? std::string_view("plus") : key)) {
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) continue;
    bindings.push_back({keyval, static_cast<GdkModifierType>(modifiers)});
  }
  return bindings;
}

}  // namespace kelvor::platform::gtk
