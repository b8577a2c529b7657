// Small COM helpers (MinGW-w64 has no WRL): an owning interface pointer and
// event handlers made from callables.
#pragma once

#include <atomic>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/webview2.hpp"

namespace kelvor::platform::win32 {

template <class T>
class ComPtr;
// A reference to `object` through another interface, or empty.
template <class U, class T>
ComPtr<U> query(T* object, REFIID iid);

// Owns one reference of a COM interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts a reference the caller already holds.
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Takes a reference of its own (to an event's arguments, kept past the event).
  static ComPtr retain(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() {
    if (ptr_) ptr_->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For calls that hand out a new reference; drops the current one first.
  T** put() {
    *this = nullptr;
    return &ptr_;
  }
  // A reference to the same object through another interface, or empty.
  template <class U>
  ComPtr<U> query(REFIID iid) const {
    return win32::query<U>(ptr_, iid);
  }
  T* detach() { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};

template <class U, class T>
ComPtr<U> query(T* object, REFIID iid) {
  ComPtr<U> out;
  if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return {};
  return out;
}

// Reference counting and QueryInterface of an object of ours that serves one
// interface of the SDK's.
template <class Interface>
class SingleInterface : public Interface {
 public:
  explicit SingleInterface(REFIID iid) : iid_(iid) {}
  virtual ~SingleInterface() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == iid_) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  IID iid_;
  std::atomic<ULONG> refs_{1};
};

namespace detail {
template <class Method>
struct InvokeSignature;
template <class C, class... A>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE C::*)(A...)> {
  using type = HRESULT(A...);
};

template <class Interface, class Signature>
class Handler;
template <class Interface, class... A>
class Handler<Interface, HRESULT(A...)> final : public SingleInterface<Interface> {
 public:
  Handler(REFIID iid, std::function<HRESULT(A...)> fn) : SingleInterface<Interface>(iid), fn_(std::move(fn)) {}
  // No exception leaves a COM call.
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    try {
      return fn_(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<HRESULT(A...)> fn_;
};
}  // namespace detail

// An event or completion handler of the SDK's kind Interface that calls fn.
template <class Interface, class Fn>
ComPtr<Interface> make_handler(REFIID iid, Fn fn) {
  using Signature = typename detail::InvokeSignature<decltype(&Interface::Invoke)>::type;
  return ComPtr<Interface>::adopt(new detail::Handler<Interface, Signature>(iid, std::move(fn)));
}

// What a creating call hands back: shared with its completion handler, so a
// completion that comes after the caller gave up writes into live memory.
template <class T>
struct Creation {
  HRESULT outcome = E_FAIL;
  ComPtr<T> created;
  bool done = false;
};

// The completion handler of a call that creates one object: it keeps the
// call's result and the object, and marks the call done.
template <class Interface, class T>
ComPtr<Interface> make_creation_handler(REFIID iid, std::shared_ptr<Creation<T>> creation) {
  return make_handler<Interface>(iid, [creation](HRESULT result, T* object) -> HRESULT {
    creation->outcome = result;
    if (SUCCEEDED(result) && object) {
      object->AddRef();
      creation->created = ComPtr<T>::adopt(object);
    }
    creation->done = true;
    return S_OK;
  });
}

// A copy of text the receiver frees with CoTaskMemFree; nullptr for none.
inline LPWSTR co_task_copy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The options the engine's environment is created with (the SDK's own class
// needs WRL, which MinGW-w64 lacks).
class EnvironmentOptions final : public SingleInterface<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring language, std::wstring target_version)
      : SingleInterface(IID_ICoreWebView2EnvironmentOptions),
        language_(std::move(language)),
        target_version_(std::move(target_version)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override { return give(arguments_, out); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return give(language_, out); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
    return give(target_version_, out);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return take(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_task_copy(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT take(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }
  std::wstring arguments_, language_, target_version_;
  BOOL single_sign_on_ = FALSE;
};

// Frees a text the engine allocated with CoTaskMemAlloc.
struct CoTaskText {
  LPWSTR text = nullptr;
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text); }
  LPWSTR* put() { return &text; }
};

}  // namespace kelvor::platform::win32
