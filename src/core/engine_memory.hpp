// How much of the past the engine keeps in memory over a long session.
#pragma once

#include "platform/platform.hpp"

namespace kelvor {

platform::EngineMemory engine_memory();

}  // namespace kelvor
