// Small COM helpers (MinGW-w64 has no WRL): an owning interface pointer and
// event handlers made from callables.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "webview2.hpp"

namespace kelvor::platform::win32 {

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
    ComPtr<U> out;
    if (ptr_ && FAILED(ptr_->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return {};
    return out;
  }
  T* detach() { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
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
class Handler<Interface, HRESULT(A...)> final : public Interface {
 public:
  Handler(REFIID iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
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
  // No exception leaves a COM call.
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    try {
      return fn_(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  IID iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};
}  // namespace detail

// An event or completion handler of the SDK's kind Interface that calls fn.
template <class Interface, class Fn>
ComPtr<Interface> make_handler(REFIID iid, Fn fn) {
  using Signature = typename detail::InvokeSignature<decltype(&Interface::Invoke)>::type;
  return ComPtr<Interface>::adopt(new detail::Handler<Interface, Signature>(iid, std::move(fn)));
}

// The completion handler of a call that creates one object: it keeps the
// call's result and the object, and marks the call done.
template <class Interface, class T>
ComPtr<Interface> make_creation_handler(REFIID iid, HRESULT& outcome, ComPtr<T>& created, bool& done) {
  return make_handler<Interface>(iid, [&outcome, &created, &done](HRESULT result, T* object) -> HRESULT {
    outcome = result;
    if (SUCCEEDED(result) && object) {
      object->AddRef();
      created = ComPtr<T>::adopt(object);
    }
    done = true;
    return S_OK;
  });
}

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
