// The front of the GTK backend that the program links: it knows neither GTK
// nor WebKitGTK. Linking them costs a start some hundred milliseconds in the
// dynamic loader alone, which a later start that only hands over to the
// running instance would pay for nothing. So the builder records what the
// shell registers, settles the single-instance question first, and only a
// start that goes on loads the backend module and builds it there.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "kelvor/config.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/module.hpp"
#include "platform/gtk/single_instance_claim.hpp"
#include "platform/gtk/startup_trace.hpp"
#include "platform/handover.hpp"
#include "platform/posix/environment.hpp"
#include "platform/posix/system.hpp"

namespace kelvor::platform::gtk {
namespace {

// Where the backend module lies: next to the installed program
// (<prefix>/bin/../<libdir>/kelvor-desktop) or, in a build tree, in the
// backend's build folder.
std::string module_path() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const char* relative : {KELVOR_GTK_MODULE_RELATIVE_DIR, "../platform/gtk"}) {
      const auto candidate = exe.parent_path() / relative / KELVOR_GTK_MODULE_FILE;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
  }
  return std::string(KELVOR_GTK_MODULE_INSTALL_DIR) + "/" + KELVOR_GTK_MODULE_FILE;
}

std::string current_dir() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// What the desktop gave this start to bring a window forward with.
std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* token = std::getenv(name); token && *token) return token;
  return {};
}

class LauncherBuilder final : public Builder {
 public:
  explicit LauncherBuilder(std::vector<std::string> args) : args_(std::move(args)) {}

  void register_single_instance(SecondInstanceHandler handler) override {
    second_instance_ = std::move(handler);
  }
  void register_window_state_store(std::shared_ptr<WindowObserver> store) override {
    record([store = std::move(store)](Builder& b) mutable { b.register_window_state_store(std::move(store)); });
  }
  void register_opener() override {
    record([](Builder& b) { b.register_opener(); });
  }
  void register_dialogs() override {
    record([](Builder& b) { b.register_dialogs(); });
  }
  void register_asset_server(AssetServer server) override {
    record([server = std::move(server)](Builder& b) mutable { b.register_asset_server(std::move(server)); });
  }
  void set_setup_hook(SetupHook hook) override {
    record([hook = std::move(hook)](Builder& b) mutable { b.set_setup_hook(std::move(hook)); });
  }
  void add_menu_event_handler(MenuEventHandler handler) override {
    record([handler = std::move(handler)](Builder& b) mutable { b.add_menu_event_handler(std::move(handler)); });
  }
  // Toolkit-free already; what it gave out before the build stays valid.
  System& system() override { return system_; }

  Status build() override {
    // Before anything reads it: the lock and the engine's sandbox must meet
    // the same runtime folder.
    auto runtime_dir = posix::settle_runtime_dir(std::string(config::APP_IDENTIFIER));
    if (!runtime_dir) return runtime_dir.error();
    std::optional<InstanceClaim> claim;
    if (second_instance_) {
      const std::string name(config::APP_IDENTIFIER);
      auto profile = posix::profile_directory(name);
      if (!profile) return profile.error();
      // One socket per profile, should two profiles share a runtime folder.
      char tag[20];
      std::snprintf(tag, sizeof tag, "%016zx", std::hash<std::string>{}(*profile));
      auto claimed = claim_instance(*profile + "/" + name + ".lock", *runtime_dir + "/" + name + "-" + tag + ".sock",
                                    encode_handover(activation_token(), current_dir(), args_));
      // Running beside an instance that cannot be reached would share its profile.
      if (!claimed) return claimed.error();
      if (claimed->role == InstanceClaim::Role::HandedOver) {
        std::fflush(nullptr);
        std::_Exit(0);
      }
      claim = std::move(*claimed);
    }
    const std::string path = module_path();
    // Global, as if linked: loaded into a local scope the toolkit's
    // accessibility bridge showed no windows to assistive technologies.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!module) {
      const char* why = dlerror();
      return fail("cannot load the window backend " + path + ": " + (why ? why : "unknown error"));
    }
    // The module stays loaded for the life of the process.
    auto open = reinterpret_cast<OpenBackendFunction>(dlsym(module, kOpenBackendSymbol));
    if (!open) return fail("the window backend " + path + " has no entry point");
    backend_.reset(open(std::move(args_), claim ? &*claim : nullptr));
    if (claim && claim->role == InstanceClaim::Role::First) {
      backend_->register_single_instance(std::move(second_instance_));
    }
    for (auto& replay : recorded_) replay(*backend_);
    recorded_.clear();
    return backend_->build();
  }

  // A loop without a backend means the start failed: the shell's fatal status.
  int run_event_loop() override { return backend_ ? backend_->run_event_loop() : 101; }

 private:
  void record(std::function<void(Builder&)> call) { recorded_.push_back(std::move(call)); }

  std::vector<std::string> args_;
  posix::PosixSystem system_;
  SecondInstanceHandler second_instance_;
  std::vector<std::function<void(Builder&)>> recorded_;
  std::unique_ptr<Builder> backend_;
};

}  // namespace

std::unique_ptr<Builder> make_builder(std::vector<std::string> args) {
  trace_startup("main");
  posix::drop_relative_xdg_variables();
  return std::make_unique<LauncherBuilder>(std::move(args));
}

}  // namespace kelvor::platform::gtk
