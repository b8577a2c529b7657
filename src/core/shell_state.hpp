// The application's one shared state, created by setup_shell before the
// window exists. Each mutable field has its own lock; no code holds both.
#pragma once

#include <mutex>

#include "url/url.hpp"

namespace kelvor {

// A lock that carries a "failed" mark once a decision ended abnormally while
// holding it; the mark is never cleared.
struct PaymentFlag {
  std::mutex lock;
  bool failed = false;           // guarded by lock
  bool payment_in_progress = false;  // guarded by lock
};

struct ZoomFactor {
  std::mutex lock;
  double value = 1.0;  // guarded by lock
};

struct ShellState {
  explicit ShellState(Url start) : start_url(std::move(start)) {}
  const Url start_url;
  ZoomFactor zoom;
  PaymentFlag payment;
};

}  // namespace kelvor
