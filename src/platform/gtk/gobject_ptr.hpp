// Owning handles for the GLib, GObject, GTK and WebKit objects the backend
// keeps. Every reference the backend holds lives in one of these; no raw
// g_object_unref / g_free is written elsewhere.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace kelvor::platform::gtk {

// A strong reference to a GObject (or subclass).
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a *_new() result, a transfer-full getter).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own; for floating objects this sinks them.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref_sink(G_OBJECT(object));
    return GObjectPtr(object);
  }
  GObjectPtr(const GObjectPtr& other) : p_(other.p_) {
    if (p_) g_object_ref(G_OBJECT(p_));
  }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(G_OBJECT(p));
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// A weak reference to a GObject: get() gives a strong one while it lives.
template <class T>
class GWeakPtr {
 public:
  GWeakPtr() { g_weak_ref_init(&ref_, nullptr); }
  GWeakPtr(const GWeakPtr&) = delete;
  GWeakPtr& operator=(const GWeakPtr&) = delete;
  ~GWeakPtr() { g_weak_ref_clear(&ref_); }
  void set(T* object) { g_weak_ref_set(&ref_, object); }
  GObjectPtr<T> get() { return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  GWeakRef ref_;
};

// Plain GLib allocations and boxed/ref-counted non-GObject types.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
// Owns a full (sunk) reference.
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Collects a GError out-parameter: `GErrorOut err; f(..., err.out()); if (err) ...`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  std::string message() const { return raw_ ? raw_->message : std::string(); }
  const GError* get() const { return raw_; }
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

// A GLib main-loop source id that is removed when the owner goes away.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }
  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// Callback state handed to a C API as user data: `leak()` gives the pointer
// away together with `destroy`, which the API calls when it is done with it.
template <class T>
struct CallbackData {
  static gpointer leak(std::unique_ptr<T> data) { return data.release(); }
  static void destroy(gpointer data) { take(data).reset(); }
  // For the one-shot callbacks that take the state back themselves.
  static std::unique_ptr<T> take(gpointer data) { return std::unique_ptr<T>{static_cast<T*>(data)}; }
};

// A signal connection on an object that may outlive the handler's owner.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      if (o.instance_) {
        g_object_remove_weak_pointer(G_OBJECT(o.instance_), &o.instance_);
        instance_ = std::exchange(o.instance_, nullptr);
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }
  void disconnect() {
    if (instance_) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      instance_ = nullptr;
    }
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace kelvor::platform::gtk
