// Whether the web engine composites with the GPU. On a software rasteriser
// accelerated compositing only adds work (every layer is drawn by the CPU
// and copied once more) and a GL context's memory in each process, so the
// shell turns it off there; on a real GPU the engine keeps its default.
// KELVOR_COMPOSITING=on|off|auto overrides the decision for support cases.
#pragma once

#include <optional>
#include <string>

namespace kelvor::platform::gtk {

// What the system says about its graphics.
struct GraphicsReport {
  bool has_gpu_device = false;              // a DRM render node or an NVIDIA device
  std::optional<std::string> gl_renderer;   // GL_RENDERER, when it could be read
  std::optional<std::string> override_mode; // KELVOR_COMPOSITING, when set
};

enum class Compositing { EngineDefault, Off };

struct CompositingChoice {
  Compositing mode = Compositing::EngineDefault;
  std::string error;  // set when the override is not understood (then ignored)
};

constexpr char kCompositingVariable[] = "KELVOR_COMPOSITING";

CompositingChoice choose_compositing(const GraphicsReport& report);

// Reads the report from the machine. The GL renderer is read only when a
// GPU device exists and the override does not already decide.
GraphicsReport read_graphics_report();

// Brings up the default EGL display and lets it go again. The engine sets
// up GL in this process whatever it composites with; run on a thread of its
// own while the toolkit starts, this loads the GL driver and its compiler
// (which stays loaded) ahead of the engine, which then finds them there.
void preload_gl_driver();

}  // namespace kelvor::platform::gtk
