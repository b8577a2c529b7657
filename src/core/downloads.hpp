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

// Downloads of a page, as a browser limits them: the first after the
// learner's own input on the page (a click or a key press, whether it
// started the download or a script did after it, say once a fetch of the
// link returned) is saved; so are the first kFreeAutomaticDownloads of a
// document. A download with no input of the learner's since the one before
// asks, once; «Разрешить» holds until the window's next document,
// «Запретить» only until the learner's next input.
inline constexpr int kFreeAutomaticDownloads = 1;

platform::Question automatic_downloads_question(const std::string& host);

class AutomaticDownloads {
 public:
  // What to do with a download the policy lets be saved.
  platform::DownloadAnswer saved(const platform::DownloadStart& start);
  // The learner's answer to the question `saved` asked.
  void answered(bool yes);
  // The learner pressed a mouse button or a key on the window's document
  // `page` (numbered as DownloadStart::page).
  void input(std::uint64_t page);

 private:
  // Starts over for a newer document; false for an older one.
  bool enter(std::uint64_t page);
  enum class Consent { Unknown, Asking, Allowed, Refused };
  std::uint64_t page_ = 0;
  int free_ = kFreeAutomaticDownloads;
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
