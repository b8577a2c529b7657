// A page whose web process stops answering: after a few seconds the learner
// is asked once whether to wait or reload; a page that answers again takes
// the question back, and a short stall asks nothing.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace kelvor {

using platform::HangEvent;
using platform::HangStep;

// How long the engine must have found the page unanswering before the learner is asked.
inline constexpr std::int64_t kHangQuestionAfterUs = 5'000'000;
// After "Подождать", how long the page has before it is asked about again.
inline constexpr std::int64_t kHangAskAgainAfterUs = 30'000'000;

platform::Question hang_question();

// One window's page.
class PageHang {
 public:
  HangStep on(HangEvent event, std::int64_t now_us);

 private:
  HangStep check(std::int64_t now_us);
  bool hung_ = false;
  bool asking_ = false;
  std::int64_t ask_at_us_ = 0;
};

}  // namespace kelvor
