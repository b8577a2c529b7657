// Downloads: which are saved, under what name, and what their notice says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace kelvor {

using platform::DownloadFailure;
using platform::DownloadNotice;
using platform::DownloadStage;
using platform::DownloadSummary;
using platform::DownloadStatus;
using platform::NameTaken;

// The longest file name the file systems in use take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// How many numbered names ("name (1).ext" …) are tried after the name itself.
inline constexpr int kMaxNumberedNames = 999;

// A file name of its own for a download in a folder: the suggested name made
// safe (no folders, no control characters, no hidden or empty names) and cut
// on a character boundary, keeping its extension, so that it still fits in
// kMaxFileNameBytes with the engine's `partial_suffix` (the name of the file
// while it is written: "name.ext.wkdownload"); then "name (1).ext",
// "name (2).ext"… while `taken` says the name is in use. None when every
// name tried is taken.
std::optional<std::string> download_file_name(const std::string& suggested, std::string_view partial_suffix,
                                              const NameTaken& taken);

// The URL a download is judged by, as a navigation to it would be: a blob:
// URL by the origin that made it, anything else by itself.
std::string download_policy_uri(const std::string& uri);

// Why a download failed, in words the learner can act on.
std::string download_failure_text(DownloadFailure failure, const std::string& detail);

// The words of a download's notice.
std::string download_notice_text(const DownloadStatus& status);

// The notice: its words, and what it offers once the file is saved. A file
// the system would run rather than show is only ever shown in its folder:
// one click on "Открыть" must not run what a page sent.
DownloadNotice download_notice(const DownloadStatus& status);

// At most this many download notices show at once, newest first; one line
// sums up the others.
inline constexpr std::size_t kShownDownloadNotices = 3;
// That line for `hidden` notices ("Ещё 2 загрузки"); empty when none is hidden.
std::string hidden_downloads_text(std::size_t hidden);
DownloadSummary download_summary(std::size_t open);

// Where a download goes once the navigation policy has judged its URL
// (`policy`). A blob: holds data of the page that made it and goes nowhere
// else, so it is only kept or dropped. The system opener gets a URL only on
// the learner's click in the window's own page: a frame inside the page, or
// a page acting by itself, never hands anything to the system.
enum class DownloadRoute { Save, OpenExternally, Drop };
DownloadRoute download_route(platform::NavigationVerdict policy, bool blob, bool top_document, bool user_gesture);

// Downloads a page starts without a click: the first kFreeAutomaticDownloads
// are saved; the next one asks the learner, once for the page, and the
// answer holds until the window's next document. Downloads started by a
// click are never counted nor held.
inline constexpr int kFreeAutomaticDownloads = 1;

platform::Question automatic_downloads_question(const std::string& host);

class AutomaticDownloads {
 public:
  // What to do with a download the policy lets be saved.
  platform::DownloadAnswer saved(const platform::DownloadStart& start);
  // The learner's answer to the question `saved` asked.
  void answered(bool yes);

 private:
  enum class Consent { Unknown, Asking, Allowed, Refused };
  std::uint64_t page_ = 0;
  int count_ = 0;
  Consent consent_ = Consent::Unknown;
};

// Whether the window's page (or a frame of its own site) started the
// download, by the document the engine says started it.
bool started_by_page(const platform::DownloadStart& start);

// The window's hook for a download that starts: the URL judged as a
// navigation to it would be (the system opener included, when the route
// allows it), then the page's consent for what it starts by itself.
platform::DownloadAnswer handle_download(platform::Application& app, AutomaticDownloads& automatic,
                                         const platform::DownloadStart& start);

}  // namespace kelvor
