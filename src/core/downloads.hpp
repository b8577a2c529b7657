// Downloads: which are saved, under what name, and what their notice says.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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
// to kMaxFileNameBytes on a character boundary, keeping its extension; then
// "name (1).ext", "name (2).ext"… while `taken` says the name is in use.
// None when every name tried is taken.
std::optional<std::string> download_file_name(const std::string& suggested, const NameTaken& taken);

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

// The window's hook for a download that starts: true saves it. A blob:
// holds data of the page that made it and goes nowhere else, so it is only
// kept or dropped; any other URL is decided as a navigation to it, the
// system opener included.
bool handle_download(platform::Application& app, const std::string& uri);

}  // namespace kelvor
