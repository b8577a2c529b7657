// The part of WebView2's COM interfaces that the user-agent task calls, for
// builds without the WebView2 SDK (the tests' fakes implement these). Method
// names are those WebView2 publishes; only the calls the task makes are
// declared, so these are not the SDK's vtables and never meet a real engine.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace kelvor::platform::windows::webview2 {

struct ICoreWebView2Settings : IUnknown {};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // The current user agent, allocated with CoTaskMemAlloc; the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) = 0;
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core_web_view) = 0;
};

// The interface set for append_desktop_user_agent (user_agent_task.hpp).
struct Interfaces {
  using Controller = ICoreWebView2Controller;
  using CoreWebView = ICoreWebView2;
  using Settings = ICoreWebView2Settings;
  using Settings2 = ICoreWebView2Settings2;
};

}  // namespace kelvor::platform::windows::webview2
