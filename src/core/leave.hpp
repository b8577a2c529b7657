// The question a page with typed work asks before it is left, in Russian
// (the engines' own have no translation or differ).
#pragma once

#include "platform/platform.hpp"

namespace kelvor {

// "Покинуть" is the default, as in the engines' own question; Escape or
// closing the question stays on the page.
platform::Question leave_question();

}  // namespace kelvor
