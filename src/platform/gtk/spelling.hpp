// Spell checking in text fields, in the languages the shell picks from the
// system's.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

using SpellingLanguages = decltype(WindowHooks::spelling_languages);
void set_up_spelling(WebKitWebContext* context, const SpellingLanguages& languages_for);

}  // namespace kelvor::platform::gtk
