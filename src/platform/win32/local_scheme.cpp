#include "platform/win32/local_scheme.hpp"

#include <shlwapi.h>

#include "kelvor/config.hpp"
#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

std::string without_fragment(const Url& url) {
  std::string href(url.href());
  return href.substr(0, href.find('#'));
}

// The ASCII origin of a page URL, "null" when it has none.
std::string origin_of(const std::wstring& uri) {
  auto url = Url::parse(narrow(uri));
  return url ? url->origin() : "null";
}

std::wstring reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

}  // namespace

std::wstring local_origin() { return L"http://" + wide(config::LOCAL_ASSET_HOST); }

struct LocalSchemeEvents {
  static HRESULT requested(LocalScheme& self, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ShellApp& app = self.window_.app();
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    CoTaskText uri;
    if (FAILED(request->get_Uri(uri.put())) || !uri.text) return S_OK;
    auto url = Url::parse(narrow(uri.text));
    if (!url || url->host() != config::LOCAL_ASSET_HOST || !app.assets()) return S_OK;
    AssetResponse reply;
    if (self.serves_bundle(*url, args)) {
      reply = app.assets()(url->path(), narrow(local_origin()));
    } else {
      // Answered here, so the request never reaches a server on the user's machine.
      reply.status = 403;
      reply.content_type = "text/plain";
    }
    std::wstring headers = L"Content-Type: " + wide(reply.content_type);
    for (const auto& [name, value] : reply.headers) headers += L"\r\n" + wide(name) + L": " + wide(value);
    ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(reply.body.data()), static_cast<UINT>(reply.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(app.environment()->CreateWebResourceResponse(
            body.get(), reply.status, reason_phrase(reply.status).c_str(), headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    return S_OK;
  }
};

Status LocalScheme::attach(const ComPtr<ICoreWebView2>& core) {
  // Every form of the reserved host: the served one is answered from the
  // bundle, the others are refused here rather than reach the network.
  const std::wstring host = wide(config::LOCAL_ASSET_HOST);
  const std::wstring patterns[] = {L"http://" + host + L"/*", L"http://" + host + L":*",
                                   L"https://" + host + L"/*", L"https://" + host + L":*"};
  // Frames of other origins and workers reach the handler only through a
  // filter with request source kinds (runtimes from 1.0.2365).
  auto with_kinds = core.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const std::wstring& pattern : patterns) {
    HRESULT r = with_kinds ? with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                 pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                           : core->AddWebResourceRequestedFilter(pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(r)) return fail(describe_failure("AddWebResourceRequestedFilter", r));
  }
  subscribe<ICoreWebView2WebResourceRequestedEventHandler>(
      core.get(), &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return LocalSchemeEvents::requested(*this, args);
      });
  return {};
}

bool LocalScheme::serves_bundle(const Url& url, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (url.scheme() != "http" || url.effective_port() != 80) return false;
  // Workers: the bundle has none, so any asking is someone else's.
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2WebResourceRequestedEventArgs2,
                                     reinterpret_cast<void**>(args2.put()))) &&
      args2) {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    if (SUCCEEDED(args2->get_RequestedSourceKind(&kind)) &&
        kind != COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) {
      return false;
    }
  }
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  args->get_ResourceContext(&context);
  if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    // A document: only the top-level navigation the policy kept, never a frame's.
    const std::string wanted = without_fragment(url);
    for (const auto& [id, kept] : window_.navigation().kept()) {
      if (without_fragment(kept) == wanted) return true;
    }
    return false;
  }
  // A file the page asks for: only while the top document is the shell's own.
  CoTaskText source;
  if (!window_.core() || FAILED(window_.core()->get_Source(source.put())) || !source.text) return false;
  return origin_of(source.text) == narrow(local_origin());
}

}  // namespace kelvor::platform::win32
