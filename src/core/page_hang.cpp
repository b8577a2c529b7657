#include "core/page_hang.hpp"

namespace kelvor {

platform::Question hang_question() {
  platform::Question q;
  q.title = "Страница не отвечает";
  q.text = "Страница не отвечает";
  q.detail =
      "Можно подождать, пока она снова заработает, или перезагрузить её. При перезагрузке то, что не успело "
      "сохраниться на странице, может пропасть.";
  q.no = "Подождать";
  q.yes = "Перезагрузить";
  q.yes_by_default = false;  // waiting loses nothing
  return q;
}

HangStep PageHang::check(std::int64_t now_us) {
  HangStep step;
  if (!hung_ || asking_) return step;
  if (now_us < ask_at_us_) {
    step.check_at_us = ask_at_us_;
    return step;
  }
  asking_ = true;
  step.ask = true;
  step.question = hang_question();
  return step;
}

HangStep PageHang::on(HangEvent event, std::int64_t now_us) {
  HangStep step;
  switch (event) {
    case HangEvent::Unresponsive:
      // The engine says so again and again while it lasts: the first time counts.
      if (!hung_) {
        hung_ = true;
        ask_at_us_ = now_us + kHangQuestionAfterUs;
      }
      return check(now_us);
    case HangEvent::Check:
      return check(now_us);
    case HangEvent::Responsive:
      step.close_question = asking_;
      *this = PageHang();
      return step;
    case HangEvent::Wait:
      if (!asking_) return step;
      asking_ = false;
      ask_at_us_ = now_us + kHangAskAgainAfterUs;
      return check(now_us);
    case HangEvent::Reload:
      // Asked for by the learner: the page loads anew whatever it does now.
      step.reload = asking_;
      *this = PageHang();
      return step;
  }
  return step;
}

}  // namespace kelvor
