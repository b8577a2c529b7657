/*
 * Picks the buttons for one download's notice from its stage and file type, and words the line
 * that counts the notices not shown.
 */
#include "core/download_actions.hpp"

namespace kelvor {

DownloadOffer download_offer(DownloadStage stage, bool executable) {
  if (stage != DownloadStage::Saved) return {};
  return {.open = !executable, .show_in_folder = true};
}

std::string hidden_downloads_text(std::size_t hidden) {
  if (hidden == 0) return {};
  // Russian counts: 1, 21, 101 загрузка; 2–4, 22–24 загрузки; 5–20, 11–14 загрузок.
  const std::size_t tens = hidden % 100;
  const std::size_t ones = hidden % 10;
  // The 11–14 test must come first: 112 ends in 2 but takes "загрузок", while 22 takes "загрузки".
  const char* noun = (tens >= 11 && tens <= 14) ? "загрузок"
                     : ones == 1                ? "загрузка"
                     : (ones >= 2 && ones <= 4) ? "загрузки"
                                                : "загрузок";
  return "Ещё " + std::to_string(hidden) + " " + noun;
}

}  // namespace kelvor
