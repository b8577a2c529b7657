// The page's context menu in the shell's Russian: the engine's items under
// Russian labels, and what has none left out.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace kelvor {

// The label for the engine's item, or none to leave the item out: items the
// engine adds of its own and the toolkit's input-method lists, whose words
// are not the shell's. A spelling guess keeps its word.
std::optional<std::string> context_menu_label(platform::ContextAction action, const std::string& engine_label);

}  // namespace kelvor
