// The spelling dictionaries text fields use, picked from the system's languages.

#include "core/spelling.hpp"

#include <algorithm>

namespace kelvor {
namespace {

// The territory a bare language code stands for in the dictionaries we ship.
std::string with_territory(const std::string& language) {
  if (language == "ru") return "ru_RU";
  if (language == "en") return "en_US";
  return language;
}

bool is_letters(const std::string& s, std::size_t n, bool upper) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [upper](char c) {
    return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z');
  });
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& system_names) {
  std::vector<std::string> out;
  for (std::string name : system_names) {
    // With neither sign present the search gives npos, and substr keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    const std::size_t bar = name.find('_');
    const std::string language = name.substr(0, bar);
    if (!is_letters(language, 2, false) && !is_letters(language, 3, false)) continue;  // C, POSIX, junk
    std::string code = language;
    if (bar != std::string::npos) {
      const std::string territory = name.substr(bar + 1);
      if (!is_letters(territory, 2, true)) continue;
      code += "_" + territory;
    } else {
      // "ru" after "ru_UA" adds nothing; alone it means the usual dictionary.
      const bool covered = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
        // The underscore belongs to the compared prefix. Only earlier entries count: ru followed
        // by ru_UA gives both ru_RU and ru_UA.
        return o.compare(0, language.size() + 1, language + "_") == 0;
      });
      if (covered) continue;
      code = with_territory(language);
    }
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  if (out.empty()) out = {"ru_RU", "en_US"};
  return out;
}

}  // namespace kelvor
