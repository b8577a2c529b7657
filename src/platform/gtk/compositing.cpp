// Whether the engine composites with the GPU: the machine's graphics, the
// override, and the GL driver loaded early.

#include "platform/gtk/compositing.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kelvor::platform::gtk {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can have.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Matches a substring of the lowercased text, since drivers add details after the name: "llvmpipe
// (LLVM, 256 bits)" contains "llvmpipe" and counts as software.
bool is_software_renderer(const std::string& text) {
  const std::string renderer = lower(text);
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

// Off needs evidence: either no GPU device at all, or a renderer string that names a software
// rasteriser.
Compositing machine_choice(const GraphicsReport& report) {
  if (!report.has_gpu_device) return Compositing::Off;
  if (report.gl_renderer && is_software_renderer(*report.gl_renderer)) return Compositing::Off;
  // A GPU whose renderer could not be read keeps the engine's default.
  return Compositing::EngineDefault;
}

bool has_gpu_device() {
  // Only existence is tested, not access rights. This node is enough by itself, so the DRM folder
  // need not exist.
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (dirent* e = readdir(dri)) {
    // Compares the first seven characters: "renderD128" counts, while "card0" does not, as a card
    // node may only drive a display.
    if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
  }
  closedir(dri);
  return found;
}

// libEGL's entry points, looked up at run time: libEGL is opened only when
// needed, and stays loaded, since the engine uses it too.
PFNEGLGETPROCADDRESSPROC egl_entry() {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  return egl ? reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress")) : nullptr;
}

// The default EGL display, the surfaceless one where Mesa offers it, so
// that no window is needed; initialised, or EGL_NO_DISPLAY.
EGLDisplay open_default_display(PFNEGLGETPROCADDRESSPROC get_proc) {
  auto query_string = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(get_proc("eglQueryString"));
  auto get_display = reinterpret_cast<PFNEGLGETDISPLAYPROC>(get_proc("eglGetDisplay"));
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
  auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(get_proc("eglInitialize"));
  // get_platform_display is left out of this check because it is optional: without it the plain
  // eglGetDisplay path below is used.
  if (!query_string || !get_display || !initialize) return EGL_NO_DISPLAY;
  EGLDisplay display = EGL_NO_DISPLAY;
  // Asking with EGL_NO_DISPLAY yields the client extensions, before any display exists.
  // Implementations without that feature return null, hence the test of client before strstr.
  const char* client = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client && std::strstr(client, "EGL_MESA_platform_surfaceless") && get_platform_display) {
    display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  // Covers both a missing surfaceless extension and a failed request for that platform. A display
  // that is found but fails to initialise gets no second try.
  if (display == EGL_NO_DISPLAY) display = get_display(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

// GL_RENDERER of an OpenGL ES context on the default EGL display.
std::optional<std::string> read_gl_renderer() {
  auto get_proc = egl_entry();
  if (!get_proc) return std::nullopt;
  auto proc = [&](const char* name) { return get_proc(name); };
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(proc("eglTerminate"));
  auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(proc("eglBindAPI"));
  auto choose_config = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(proc("eglChooseConfig"));
  auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(proc("eglCreateContext"));
  auto destroy_context = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(proc("eglDestroyContext"));
  auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(proc("eglMakeCurrent"));
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(proc("glGetString"));
  // Every entry point is checked before the display is opened, so this return has nothing to
  // terminate.
  if (!terminate || !bind_api || !choose_config || !create_context || !destroy_context || !make_current ||
      !get_string) {
    return std::nullopt;
  }

  EGLDisplay display = open_default_display(get_proc);
  if (display == EGL_NO_DISPLAY) return std::nullopt;

  std::optional<std::string> renderer;
  // The surface type is spelled out because EGL otherwise looks for configs that support windows,
  // which a surfaceless display may not have. No pbuffer is ever created.
  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match at all, so count is checked before config is used.
  if (bind_api(EGL_OPENGL_ES_API) && choose_config(display, attributes, &config, 1, &count) && count > 0) {
    EGLContext context = create_context(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context != EGL_NO_CONTEXT) {
      // Binding without any surface depends on driver support. When it fails, renderer stays empty
      // and machine_choice() falls back to the engine's default.
      if (make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        constexpr unsigned kGlRenderer = 0x1F01;
        // The string belongs to the GL, so it is copied while the context is still current.
        if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
        // The context is unbound first, since EGL puts off destroying one that is still current.
        make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      destroy_context(display, context);
    }
  }
  terminate(display);
  return renderer;
}

}  // namespace

// Applies the override first and the machine's graphics second. "ON" is lowercased and gives
// EngineDefault, which leaves the decision to the engine and does not force the GPU. "fast" sets
// error and then follows machine_choice(), as do "auto", an empty value and an unset variable.
CompositingChoice choose_compositing(const GraphicsReport& report) {
  CompositingChoice choice;
  const std::string mode = lower(report.override_mode.value_or(""));
  if (mode == "off") {
    choice.mode = Compositing::Off;
  } else if (mode == "on") {
    choice.mode = Compositing::EngineDefault;
  } else {
    if (!mode.empty() && mode != "auto") {
      choice.error = std::string(kCompositingVariable) + "=\"" + mode +
                     "\" is not on, off or auto; deciding from the graphics of this machine";
    }
    choice.mode = machine_choice(report);
  }
  return choice;
}

// Only initialises and terminates the display, without creating a context. The handle from
// egl_entry() is never closed, so libEGL stays loaded after this returns.
void preload_gl_driver() {
  auto get_proc = egl_entry();
  if (!get_proc) return;
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(get_proc("eglTerminate"));
  auto release_thread = reinterpret_cast<PFNEGLRELEASETHREADPROC>(get_proc("eglReleaseThread"));
  EGLDisplay display = open_default_display(get_proc);
  if (display != EGL_NO_DISPLAY && terminate) terminate(display);
  // Frees the EGL state kept for the calling thread, which would otherwise linger when this runs
  // on a short-lived thread.
  if (release_thread) release_thread();
}

GraphicsReport read_graphics_report() {
  GraphicsReport report;
  if (const char* mode = std::getenv(kCompositingVariable)) report.override_mode = mode;
  // With "on" or "off" the probing is skipped, so has_gpu_device stays false without meaning that
  // there is no GPU. choose_compositing() does not look at it in those cases. The comparison has
  // to accept the same spellings as the one there.
  if (const std::string mode = lower(report.override_mode.value_or("")); mode == "on" || mode == "off") {
    return report;
  }
  report.has_gpu_device = has_gpu_device();
  // Without a device the answer is already Off, so libEGL is not loaded just to confirm it.
  if (report.has_gpu_device) report.gl_renderer = read_gl_renderer();
  return report;
}

}  // namespace kelvor::platform::gtk
