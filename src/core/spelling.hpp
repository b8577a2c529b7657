// Which spelling dictionaries text fields use.
#pragma once

#include <string>
#include <vector>

namespace kelvor {

// Spelling dictionaries for the system's language names (most preferred
// first, as the system lists them): "ll_TT" forms, encodings and modifiers
// dropped, each once; Russian and English when none is usable.
std::vector<std::string> spelling_languages(const std::vector<std::string>& system_names);

}  // namespace kelvor
