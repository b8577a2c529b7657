// Spell checking in the web context, in the languages the shell picks.

#include "platform/gtk/spelling.hpp"

#include <string>
#include <vector>

namespace kelvor::platform::gtk {

void set_up_spelling(WebKitWebContext* context, const SpellingLanguages& languages_for) {
  if (!languages_for) return;
  std::vector<std::string> names;
  for (const char* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  const std::vector<std::string> languages = languages_for(names);
  std::vector<const char*> list;
  for (const auto& l : languages) list.push_back(l.c_str());
  // WebKit expects a null-terminated array; its pointers borrow from `languages`.
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace kelvor::platform::gtk
