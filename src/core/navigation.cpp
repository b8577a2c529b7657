// The navigation policy: which URLs the main window shows, hands to the system
// or drops, and the window hooks that carry the decision out.

#include "core/navigation.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell_state.hpp"
#include "kelvor/config.hpp"

namespace kelvor {
namespace {

// ASCII case folding is enough: a parsed path is ASCII.
bool ends_with_pdf(std::string_view path) {
  // Without this test the unsigned subtraction below would wrap for a shorter path.
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".pdf";
}

}  // namespace

LocalAssetForm served_local_asset_form() {
  const std::string scheme_form = std::string(config::LOCAL_ASSET_SCHEME) + "://localhost";
  // A configured origin other than the exact scheme form counts as Host.
  return config::LOCAL_ASSET_ORIGIN == scheme_form ? LocalAssetForm::Scheme : LocalAssetForm::Host;
}

bool is_service_url(const Url& url) {
  const std::optional<std::string_view> host = url.host();
  return url.scheme() == "https" && url.effective_port() == 443 &&
         (host == config::SERVICE_APEX_HOST || host == config::SERVICE_WWW_HOST);
}

// The order of the tests is the policy. For example, with the flag down an https page on an
// unlisted host opens externally; after a visit to PAYMENT_AUTH_HOST the same page stays, until a
// service URL lowers the flag again.
NavigationVerdict classify_url(const Url& url, bool& payment_in_progress, LocalAssetForm local) {
  const std::string_view scheme = url.scheme();
  if (scheme == "mailto" || scheme == "tel" || scheme == "tg")
    return NavigationVerdict::OpenExternally;
  const bool local_scheme = scheme == config::LOCAL_ASSET_SCHEME;
  if (scheme != "http" && scheme != "https" && !local_scheme) return NavigationVerdict::Refuse;

  // Stands before the host rules, so a web or local URL carrying a user name or password is
  // refused even on the service's own host.
  if (!url.username().empty() || !url.password().empty()) return NavigationVerdict::Refuse;

  const std::optional<std::string_view> host = url.host();
  const bool scheme_served = local == LocalAssetForm::Scheme;
  if (local_scheme) {
    return scheme_served && host == "localhost" ? NavigationVerdict::Stay : NavigationVerdict::Refuse;
  }
  if (host == config::LOCAL_ASSET_HOST) {
    // Only the form the shell serves: https or another port would reach
    // whatever listens on the user's own machine under that name.
    const bool served = !scheme_served && scheme == "http" && url.effective_port() == 80;
    return served ? NavigationVerdict::Stay : NavigationVerdict::Refuse;
  }

  const bool https_443 = scheme == "https" && url.effective_port() == 443;
  const bool service = is_service_url(url);
  // Done before the PDF test, so a PDF on the service also ends the payment, although it opens
  // externally.
  if (service) payment_in_progress = false;

  if (ends_with_pdf(url.path())) return NavigationVerdict::OpenExternally;
  // Comes before the payment rules: plain http leaves the window even while a payment is under
  // way.
  if (scheme == "http") return NavigationVerdict::OpenExternally;
  if (service) return NavigationVerdict::Stay;
  if (https_443 && host == config::PAYMENT_AUTH_HOST) {
    payment_in_progress = true;
    return NavigationVerdict::Stay;
  }
  return payment_in_progress ? NavigationVerdict::Stay : NavigationVerdict::OpenExternally;
}

namespace {

// Whether a decision moves the payment flag or works on a copy of it.
enum class FlagEffect { Move, Keep };

// Keep protects only the flag; an external URL is still handed to the system opener under either
// effect.
bool decide(platform::Application& app, const Url& url, FlagEffect effect) {
  ShellState* state = app.shell_state();
  if (state == nullptr) {
    // The set-up hook installs the state before the window exists.
    std::fputs("Kelvor: navigation decided before the shell state exists\n", stderr);
    std::abort();
  }
  PaymentFlag& flag = state->payment;
  std::lock_guard<std::mutex> guard(flag.lock);
  if (flag.failed) return false;
  try {
    bool copy = flag.payment_in_progress;
    // classify_url changes the variable it is given, so choosing between the two here decides
    // whether the shared flag moves.
    switch (classify_url(url, effect == FlagEffect::Move ? flag.payment_in_progress : copy)) {
      case NavigationVerdict::Stay:
        return true;
      case NavigationVerdict::Refuse:
        return false;
      case NavigationVerdict::OpenExternally:
        (void)app.open_url(std::string(url.href()));
        return false;
    }
  } catch (...) {
    // The flag may be half-way through a change; trust nothing after this.
    flag.failed = true;
  }
  return false;
}

}  // namespace

bool decide_navigation(platform::Application& app, const Url& url) {
  return decide(app, url, FlagEffect::Move);
}

NavigationPreview preview_navigation(platform::Application& app, const Url& url) {
  ShellState* state = app.shell_state();
  if (state == nullptr) return {};
  PaymentFlag& flag = state->payment;
  std::lock_guard<std::mutex> guard(flag.lock);
  if (flag.failed) return {};
  bool copy = flag.payment_in_progress;
  const NavigationVerdict verdict = classify_url(url, copy);
  // The second run starts from a lowered flag to show whether the verdict rests on the payment.
  // During a payment, an unlisted https host previews as Stay, flag unchanged, and not staying
  // without payment.
  bool unpaid = false;
  const bool stays_without_payment = classify_url(url, unpaid) == NavigationVerdict::Stay;
  return {verdict, copy != flag.payment_in_progress, stays_without_payment};
}

bool handle_navigation(platform::Application& app, const Url& url) {
  return decide_navigation(app, url);
}

platform::NewWindowResponse handle_new_window(platform::Application& app, const Url& url) {
  // The navigation below reaches handle_navigation in turn, so the payment
  // lock must already be released here.
  if (decide(app, url, FlagEffect::Keep)) {
    if (platform::Window* main = app.window(platform::kMainWindow)) (void)main->webview().navigate(url);
  }
  return platform::NewWindowResponse::Deny;
}

}  // namespace kelvor
