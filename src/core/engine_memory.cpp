#include "core/engine_memory.hpp"

namespace kelvor {

platform::EngineMemory engine_memory() {
  platform::EngineMemory m;
  m.single_site_cache = true;
  m.relief_mib = 60;
  m.relief_check_s = 5;
  m.strict_mib = 1500;
  m.low_while_minimized = true;
  return m;
}

}  // namespace kelvor
