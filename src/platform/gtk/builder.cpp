// The builder inside the backend module: records what the shell registers,
// then builds the application in that order.
#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/backend.hpp"
#include "platform/gtk/startup_trace.hpp"
#include "platform/handover.hpp"

namespace kelvor::platform::gtk {

namespace {

// Collects registrations and turns them into a running application. Observers, menu handlers and
// flags go straight into app_, while the setup hook and the second-instance handler wait in
// members until build() or a later message needs them.
class ShellBuilder final : public Builder {
 public:
  // The claim is moved out of the caller's object. With a null pointer claim_ stays empty and
  // build() serves no other instances.
  explicit ShellBuilder(InstanceClaim* claim) {
    if (claim) claim_ = std::move(*claim);
  }

  void register_single_instance(SecondInstanceHandler handler) override { second_instance_ = std::move(handler); }
  void register_window_state_store(std::shared_ptr<WindowObserver> store) override {
    app_.observers().push_back(std::move(store));
  }
  void register_opener() override { app_.opener_registered = true; }
  void register_dialogs() override { app_.dialogs_registered = true; }
  void register_asset_server(AssetServer server) override { app_.set_asset_server(std::move(server)); }
  void set_setup_hook(SetupHook hook) override { setup_ = std::move(hook); }
  void add_menu_event_handler(MenuEventHandler handler) override {
    app_.menu_handlers.push_back(std::move(handler));
  }
  System& system() override { return system_; }

  Status build() override {
    // The launcher has settled the single-instance question before the
    // toolkit was loaded; this instance only keeps its claim.
    if (claim_) {
      // The lambda captures this and reads second_instance_ when a message arrives, so the builder
      // has to stay in place while claims are served. A message that does not decode is dropped.
      app_.single_instance.serve(std::move(*claim_), [this](const std::string& received) {
        auto decoded = decode_handover(kHandoverTokenType, received);
        if (!decoded || !second_instance_) return;
        // The token is set only around the handler call, so a later activation cannot pick up a
        // stale one.
        app_.handover_activation_token = decoded->activation_token;
        second_instance_(app_, decoded->args, decoded->cwd);
        app_.handover_activation_token.clear();
      });
      // Moving from the value leaves the optional engaged, so it is emptied explicitly.
      claim_.reset();
    }
    // Observers and the setup hook run only once the toolkit is up; a failure here returns before
    // either.
    if (auto status = app_.initialise_toolkit(); !status) return status;
    for (auto& observer : app_.observers()) observer->initialise();
    if (!setup_) return {};
    Status built = setup_(app_);
    trace_startup("built");
    return built;
  }

  int run_event_loop() override { return app_.run_loop(); }

 private:
  posix::PosixSystem system_;
  ShellApp app_;
  SecondInstanceHandler second_instance_;
  SetupHook setup_;
  std::optional<InstanceClaim> claim_;
};

}  // namespace

std::unique_ptr<Builder> make_loaded_builder(InstanceClaim* claim) {
  return std::make_unique<ShellBuilder>(claim);
}

}  // namespace kelvor::platform::gtk
