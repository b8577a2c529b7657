// The crash rule: a page whose web process ended reloads, unless it crashed
// within the last minute too; then the notice page stands in for it.

#include "core/crash_recovery.hpp"

namespace kelvor {

CrashResponse crash_response(std::int64_t now_us, std::int64_t last_us) {
  if (last_us != 0 && now_us - last_us < kCrashLoopWindowUs) return CrashResponse::ShowPage;
  return CrashResponse::Reload;
}

Notice crash_notice(const std::string& uri) {
  return {"Страница перестала работать",
          "Страница дважды подряд завершилась с ошибкой, поэтому окно больше не открывает её само. "
          "Нажмите «Обновить», чтобы загрузить её снова.",
          "Обновить", uri};
}

CrashAnswer CrashRecovery::web_process_ended(const std::string& page_uri, std::int64_t now_us) {
  const CrashResponse response = crash_response(now_us, last_crash_us_);
  last_crash_us_ = now_us;
  if (response == CrashResponse::Reload) return {CrashResponse::Reload, {}};
  return {CrashResponse::ShowPage, notice_page(crash_notice(page_uri))};
}

}  // namespace kelvor
