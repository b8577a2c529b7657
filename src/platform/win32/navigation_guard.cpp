/*
 * Follows a web view's top-level navigations from start to completion and passes new-window
 * requests and title changes to the window's hooks. A navigation the policy accepts is stored in
 * navigations_ under the engine's id; completion takes it out again, and finding it there is what
 * marks the result as a kept page. In between, the map is readable through kept(). A failed kept
 * page goes to the window's load failures, while a successful one becomes last_page_.
 */
#include "platform/win32/navigation_guard.hpp"

#include <utility>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

// The page's title; empty when the engine named an untitled document by its
// address (the full URL, or as shown without "http://" and a lone "/").
std::string document_title(const wchar_t* title, const wchar_t* source) {
  if (!title) return {};
  const std::wstring text(title);
  if (source && *source) {
    std::wstring shown(source);
    if (shown.rfind(L"http://", 0) == 0) shown.erase(0, 7);
    if (text == source || text == shown ||
        (!shown.empty() && shown.back() == L'/' && text == shown.substr(0, shown.size() - 1))) {
      return {};
    }
  }
  return narrow(text);
}

}  // namespace

// The handlers behind attach. They return S_OK even when a getter fails; refusing is done through
// the arguments, not through the result.
struct NavigationEvents {
  // The order matters: leaving the page and the shell's notice are settled before the policy is
  // asked, and neither is entered in navigations_. So a notice that fails to load is not reported
  // as a failed page and cannot call up another notice.
  static HRESULT starting(NavigationGuard& self, ICoreWebView2NavigationStartingEventArgs* args) {
    ShellWindow& window = self.window_;
    CoTaskText uri;
    std::optional<Url> url;
    if (SUCCEEDED(args->get_Uri(uri.put())) && uri.text) url = Url::parse(narrow(uri.text));
    if (window.leave().take_navigation(uri.text, args)) return S_OK;
    // The shell's own notice document: not a page the policy judges.
    if (window.load_failures().take_notice_navigation()) return S_OK;
    const WindowHooks& hooks = window.hooks();
    // An address that does not parse, or a missing hook, means refusal. Past this check url has a
    // value, which the uses below rely on.
    const bool keep = url && hooks.navigation && hooks.navigation(*url);
    if (!keep) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    // The configured background stays only over the shell's own pages.
    if (!window.web_view_setup().painted() && hooks.keeps_start_background && !hooks.keeps_start_background(*url)) {
      window.web_view_setup().use_engine_background();
    }
    // A navigation started by script leaves the earlier clicked address in place.
    BOOL user = FALSE;
    if (SUCCEEDED(args->get_IsUserInitiated(&user)) && user && uri.text) self.clicked_uri_ = uri.text;
    UINT64 id = 0;
    // A redirect raises this event again under the same id, so the newer address replaces the
    // older one.
    if (SUCCEEDED(args->get_NavigationId(&id))) self.navigations_.insert_or_assign(id, *url);
    window.load_failures().navigation_started();
    if (hooks.page_load) hooks.page_load(window, *url, PageLoadEvent::Started);
    return S_OK;
  }

  static HRESULT completed(NavigationGuard& self, ICoreWebView2* sender,
                           ICoreWebView2NavigationCompletedEventArgs* args) {
    ShellWindow& window = self.window_;
    UINT64 id = 0;
    std::optional<Url> url;
    bool kept = false;  // a page the policy kept, not the shell's notice
    // Taken out before the early return for cancelled navigations, so those do not linger in
    // kept() either.
    if (SUCCEEDED(args->get_NavigationId(&id))) {
      if (auto it = self.navigations_.find(id); it != self.navigations_.end()) {
        url = std::move(it->second);
        self.navigations_.erase(it);
        kept = true;
      }
    }
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    // Refused, or superseded by a newer navigation: no page came of it.
    if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
    // The server's answer, when one came (runtimes from 1.0.1245 tell it).
    int http = 0;
    // On a runtime without this interface http stays 0, the same as when no answer came.
    ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                       reinterpret_cast<void**>(args2.put()))) &&
        args2) {
      args2->get_HttpStatusCode(&http);
    }
    // kept implies that url was set from the map, so it can be dereferenced.
    if (!success && kept) window.load_failures().failed(*url, status, http);
    // For a navigation that was not kept, the address comes from the web view itself, and failing
    // that from the window's start address.
    if (!url) {
      CoTaskText source;
      sender->get_Source(source.put());
      url = Url::parse(source.text ? narrow(source.text) : std::string());
    }
    if (!url) url = Url::parse(narrow(window.start_address()));
    // The shell's notice is not kept, so it never becomes the page to load again, though it does
    // count in page_.
    if (success && kept) self.last_page_ = wide(url->href());
    if (success) ++self.page_;
    // Finished is told for failed loads too, after the failure itself has been passed on.
    if (url && window.hooks().page_load) window.hooks().page_load(window, *url, PageLoadEvent::Finished);
    return S_OK;
  }

  static HRESULT new_window(NavigationGuard& self, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Never a second window, whatever the hook answers.
    args->put_Handled(TRUE);
    // Handled is already set by now, so the early return below opens no window either.
    CoTaskText uri;
    if (FAILED(args->get_Uri(uri.put())) || !uri.text) return S_OK;
    auto url = Url::parse(narrow(uri.text));
    BOOL user = FALSE;
    // If the engine cannot say who asked, the request counts as the script's.
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
    const WindowHooks& hooks = self.window_.hooks();
    if (url && hooks.new_window) (void)hooks.new_window(*url, user ? NewWindowStart::User : NewWindowStart::Script);
    return S_OK;
  }

  static HRESULT title_changed(NavigationGuard& self, ICoreWebView2* sender) {
    CoTaskText title, source;
    if (FAILED(sender->get_DocumentTitle(title.put()))) return S_OK;
    // The result is not checked: document_title takes a missing source and then returns the title
    // as it is.
    sender->get_Source(source.put());
    if (self.window_.hooks().title_changed) {
      self.window_.hooks().title_changed(self.window_, document_title(title.text, source.text));
    }
    return S_OK;
  }
};

// The handlers hold a bare this, so the guard must outlive their subscriptions.
void NavigationGuard::attach(const ComPtr<ICoreWebView2>& core) {
  subscribe<ICoreWebView2NavigationStartingEventHandler>(
      core.get(), &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return NavigationEvents::starting(*this, args);
      });
  subscribe<ICoreWebView2NewWindowRequestedEventHandler>(
      core.get(), &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return NavigationEvents::new_window(*this, args);
      });
  subscribe<ICoreWebView2DocumentTitleChangedEventHandler>(
      core.get(), &ICoreWebView2::add_DocumentTitleChanged, IID_ICoreWebView2DocumentTitleChangedEventHandler,
      [this](ICoreWebView2* sender, IUnknown*) { return NavigationEvents::title_changed(*this, sender); });
  subscribe<ICoreWebView2NavigationCompletedEventHandler>(
      core.get(), &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
      [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
        return NavigationEvents::completed(*this, sender, args);
      });
}

}  // namespace kelvor::platform::win32
