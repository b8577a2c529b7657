// How much of the past the engine keeps in memory: the single-site cache, and
// the low level while the window is minimized.

#include "core/engine_memory.hpp"

namespace kelvor {

// The engine's browser cache keeps up to 64 MiB of pictures no page shows
// any more, for a browser's many sites; here the same site's pictures come
// back from the disk cache at once. Dropping them on a timer gained nothing
// over the smaller cache alone and woke the web process while idle.
platform::EngineMemory engine_memory() {
  platform::EngineMemory m;
  m.single_site_cache = true;
  m.low_while_minimized = true;
  return m;
}

}  // namespace kelvor
