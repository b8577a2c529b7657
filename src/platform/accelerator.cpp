// Reading the menu model's accelerator notation into modifiers and one key,
// for every backend.

#include "platform/accelerator.hpp"

#include <array>
#include <vector>

namespace kelvor::platform {
namespace {

// Splits an accelerator text at its plus signs, reads every part but the last as a modifier and
// the last as the key. Names are compared through an ASCII-only case fold, so the locale plays no
// part. The result is all or nothing: one unknown part and parse_accelerator returns nothing, even
// if the others were read.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Name {
  std::string_view spelling;
  std::string_view key;
};

// Several spellings may share one key token, as Esc and Escape do, so backends see a single form.
constexpr std::array kNames{
    Name{"Plus", "Plus"},         Name{"Minus", "-"},         Name{"Equal", "="},
    Name{"Left", "Left"},         Name{"Right", "Right"},     Name{"Up", "Up"},
    Name{"Down", "Down"},         Name{"Escape", "Escape"},   Name{"Esc", "Escape"},
    Name{"Enter", "Enter"},       Name{"Return", "Enter"},    Name{"Space", "Space"},
    Name{"Tab", "Tab"},           Name{"Backspace", "Backspace"}, Name{"Delete", "Delete"},
    Name{"Home", "Home"},         Name{"End", "End"},         Name{"PageUp", "PageUp"},
    Name{"PageDown", "PageDown"},
};

// The name must not be empty, since name[0] is read below; parse_accelerator rejects an empty last
// part first.
std::optional<std::string> key_token(std::string_view name) {
  if (name == "+") return "Plus";
  for (const Name& n : kNames) {
    if (same(name, n.spelling)) return std::string(n.key);
  }
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    // Bytes outside ASCII fail this test whether char is signed or not.
    if (c > ' ' && c < 0x7f) return std::string(1, c);
    return std::nullopt;
  }
  // A lone "F" has already returned as a letter. The number is rebuilt from its value, so "f05"
  // gives "F5", while "F0" and "F25" are refused.
  if (name.size() <= 3 && lower(name[0]) == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) {
      std::string key = "F";  // two steps: GCC 12 sees a false overlap in "F" + to_string()
      key += std::to_string(number);
      return key;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParsedAccelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Split at "+"; a "+" that starts a part is the key itself ("Ctrl++").
  std::vector<std::string_view> parts;
  for (;;) {
    // Searching from index 1 leaves a leading plus in its part: "Ctrl++" yields "Ctrl", then "+"
    // remains and becomes the key.
    const std::size_t plus = text.find('+', 1);
    if (plus == std::string_view::npos) break;
    parts.push_back(text.substr(0, plus));
    text.remove_prefix(plus + 1);
  }
  if (text.empty()) return std::nullopt;  // "Ctrl+": a modifier with no key
  parts.push_back(text);

  ParsedAccelerator out;
  // Order and repeats of modifiers don't matter, as each only sets a flag.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view m = parts[i];
    if (same(m, "CmdOrCtrl") || same(m, "CommandOrControl") || same(m, "Ctrl") || same(m, "Control")) {
      out.ctrl = true;
    } else if (same(m, "Alt") || same(m, "Option")) {
      out.alt = true;
    } else if (same(m, "Shift")) {
      out.shift = true;
    } else if (same(m, "Super") || same(m, "Meta") || same(m, "Cmd") || same(m, "Command")) {
      out.super = true;
    } else {
      return std::nullopt;
    }
  }
  auto key = key_token(parts.back());
  if (!key) return std::nullopt;
  out.key = std::move(*key);
  return out;
}

}  // namespace kelvor::platform
