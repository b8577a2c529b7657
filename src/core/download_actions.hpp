// What the window offers for its downloads: the buttons of one download's
// notice, and how many notices it shows at once.
#pragma once

#include <cstddef>
#include <string>

namespace kelvor {

enum class DownloadStage { Arriving, Saved, Failed };

struct DownloadOffer {
  bool open = false;            // "Открыть": the file goes to the system's default application
  bool show_in_folder = false;  // "Показать в папке"
  friend bool operator==(const DownloadOffer&, const DownloadOffer&) = default;
};

// `executable`: the system would run a file of this type rather than show it
// (the backend asks the system's own type library). Such a file is only ever
// shown in its folder: one click on "Открыть" must not run what a page sent.
// Every notice can be closed, whatever it offers.
DownloadOffer download_offer(DownloadStage stage, bool executable);

// At most this many download notices are shown at once, newest first; the
// others are summed up in one line below them.
inline constexpr std::size_t kShownDownloadNotices = 3;

// That line for `hidden` notices ("Ещё 2 загрузки"); empty when none is hidden.
std::string hidden_downloads_text(std::size_t hidden);

}  // namespace kelvor
