// Downloads: which are saved, a safe and free file name for each, and the
// words of their notices.

#include "core/downloads.hpp"

#include <algorithm>
#include <string_view>

#include "core/navigation.hpp"
#include "url/url.hpp"

namespace kelvor {
namespace {

// Keeps what follows the last slash of either kind, so "a/b\c.txt" becomes "c.txt" and a name
// ending in a slash becomes "download".
std::string safe_file_name(const std::string& suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  std::string clean;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes are compared as unsigned: with a signed char, the bytes of UTF-8 Cyrillic would be
    // negative, fall below 0x20 and turn into underscores.
    clean.push_back(u < 0x20 || u == 0x7f ? '_' : c);
  }
  // Leading dots and spaces go, but only spaces are trimmed at the end: " .profile " becomes
  // "profile". A name made of dots and spaces alone has no first character to keep and ends up as
  // "download".
  const std::size_t first = clean.find_first_not_of(" .");
  const std::size_t last = clean.find_last_not_of(" ");
  clean = first == std::string::npos ? std::string() : clean.substr(first, last - first + 1);
  return clean.empty() ? std::string("download") : clean;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `text` of at most `bytes` bytes that ends between characters.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte the cut would split
  // a character, so it moves back: "Ещё" cut to 3 bytes gives "Е", 2 bytes.
  std::size_t end = bytes;
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

// stem + middle + ext within `limit` bytes: the stem gives way first; an
// extension too long to leave room for a stem is cut as part of the name.
std::string fitted(const std::string& stem, const std::string& middle, const std::string& ext, std::size_t limit) {
  if (stem.size() + middle.size() + ext.size() <= limit) return stem + middle + ext;
  // Keeping the extension must leave at least this many bytes for the stem. With a limit of 244, "
  // (1)" and ".docx", the stem may take 235 bytes.
  constexpr std::size_t kLeastStem = 16;
  if (middle.size() + ext.size() + kLeastStem <= limit) {
    return cut_utf8(stem, limit - middle.size() - ext.size()) + middle + ext;
  }
  // The number stays whole and goes last, since it is what makes one candidate differ from the
  // next.
  return cut_utf8(stem + ext, limit - middle.size()) + middle;
}

}  // namespace

std::optional<std::string> download_file_name(const std::string& suggested, std::string_view partial_suffix,
                                              const NameTaken& taken) {
  // The engine's name for the file while it is written must fit too, or
  // the download fails at its first byte.
  constexpr std::size_t kLeastName = 32;
  // An 11-byte suffix such as ".wkdownload" leaves 244 bytes for the name. The inner minimum keeps
  // the limit at 32 or more, so the unsigned subtraction can't wrap on a long suffix.
  const std::size_t limit = kMaxFileNameBytes - std::min(partial_suffix.size(), kMaxFileNameBytes - kLeastName);
  const std::string name = safe_file_name(suggested);
  // "homework.docx" -> "homework (1).docx"; "archive.tar.gz" keeps ".gz" only.
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  if (std::string first = fitted(stem, "", ext, limit); !taken(first)) return first;
  // Each candidate is fitted afresh, because a longer number takes more bytes away from the stem:
  // " (9)" needs 4, " (10)" needs 5.
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    std::string candidate = fitted(stem, " (" + std::to_string(n) + ")", ext, limit);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string download_policy_uri(const std::string& uri) {
  constexpr std::string_view blob = "blob:";
  if (uri.compare(0, blob.size(), blob) == 0) return uri.substr(blob.size());
  return uri;
}

std::string download_failure_text(DownloadFailure failure, const std::string& detail) {
  // The detail is shown for Destination and Other only; the remaining texts leave it out.
  const std::string why = detail.empty() ? std::string() : " (" + detail + ")";
  switch (failure) {
    case DownloadFailure::Network:
      return "соединение с сервером прервалось. Проверьте подключение к интернету и скачайте файл ещё раз.";
    case DownloadFailure::Destination:
      return "файл не удалось сохранить в папку загрузок" + why +
             ". Проверьте, что папка загрузок доступна для записи и на диске есть место.";
    case DownloadFailure::Cancelled:
      return "загрузка отменена.";
    case DownloadFailure::NoFreeName:
      return "в папке загрузок слишком много файлов с таким именем. Переименуйте или удалите лишние и скачайте "
             "файл ещё раз.";
    case DownloadFailure::Other:
      break;
  }
  return "произошла ошибка" + why + ".";
}

std::string download_notice_text(const DownloadStatus& status) {
  const bool named = !status.name.empty();
  const std::string quoted = "«" + status.name + "»";
  switch (status.stage) {
    case DownloadStage::Failed:
      return "Не удалось загрузить " + (named ? quoted : std::string("файл")) + ": " +
             download_failure_text(status.failure, status.detail);
    case DownloadStage::Done:
      return named ? "Загружен файл " + quoted : std::string("Файл загружен");
    case DownloadStage::Receiving:
      break;
  }
  return "Загрузка " + (named ? quoted : std::string("файла")) + "…";
}

DownloadNotice download_notice(const DownloadStatus& status) {
  const bool saved = status.stage == DownloadStage::Done;
  return {download_notice_text(status), saved && !status.executable, saved};
}

std::string hidden_downloads_text(std::size_t hidden) {
  if (hidden == 0) return {};
  // Russian counts: 1, 21, 101 загрузка; 2–4, 22–24 загрузки; 5–20, 11–14 загрузок.
  const std::size_t tens = hidden % 100;
  const std::size_t ones = hidden % 10;
  // The 11–14 test comes before the last digit is looked at, so 12 gives "загрузок" and 22
  // "загрузки".
  const char* noun = (tens >= 11 && tens <= 14) ? "загрузок"
                     : ones == 1                ? "загрузка"
                     : (ones >= 2 && ones <= 4) ? "загрузки"
                                                : "загрузок";
  return "Ещё " + std::to_string(hidden) + " " + noun;
}

DownloadSummary download_summary(std::size_t open) {
  // The minimum also keeps `open - shown` from wrapping: 2 open gives 2 shown and no line, 5 open
  // gives 3 shown and "Ещё 2 загрузки".
  const std::size_t shown = std::min(open, kShownDownloadNotices);
  return {shown, hidden_downloads_text(open - shown)};
}

// Stay saves whatever the other arguments say. OpenExternally needs all three conditions at once,
// and what remains, including a blob with that verdict, is dropped.
DownloadRoute download_route(platform::NavigationVerdict policy, bool blob, bool top_document, bool user_gesture) {
  using platform::NavigationVerdict;
  if (policy == NavigationVerdict::Stay) return DownloadRoute::Save;
  if (policy == NavigationVerdict::OpenExternally && !blob && top_document && user_gesture) {
    return DownloadRoute::OpenExternally;
  }
  return DownloadRoute::Drop;
}

platform::Question automatic_downloads_question(const std::string& host) {
  // "Запретить" is the default: Enter alone lets nothing more in.
  return {"Загрузка файлов", "Сайт " + host + " хочет скачать несколько файлов. Разрешить?",
          "Страница начала скачивать файлы сама, без вашего нажатия.", "Запретить", "Разрешить", false};
}

// Page numbers only grow here. A newer one resets both the free count and the consent, so an
// answer given for one document never carries over to the next.
bool AutomaticDownloads::enter(std::uint64_t page) {
  if (page < page_) return false;
  if (page > page_) {
    page_ = page;
    free_ = kFreeAutomaticDownloads;
    consent_ = Consent::Unknown;
  }
  return true;
}

void AutomaticDownloads::input(std::uint64_t page) {
  if (!enter(page)) return;  // reported late, for a document already left
  // Raises the count to one instead of adding to it, so several clicks in a row still allow a
  // single download without a question.
  free_ = std::max(free_, 1);
  // Only a refusal is forgotten. Allowed stays in force, and Asking must stay too, or a second
  // question could open over the first.
  if (consent_ == Consent::Refused) consent_ = Consent::Unknown;
}

platform::DownloadAnswer AutomaticDownloads::saved(const platform::DownloadStart& start) {
  using platform::DownloadAction;
  (void)enter(start.page);
  // Has to run before free_ is tested, so that a click renews the allowance its own download then
  // spends.
  if (start.user_gesture) input(start.page);  // the click that started it
  if (free_ > 0) {
    --free_;
    return {DownloadAction::Save, {}};
  }
  // With no input in between, a document's first download is saved, the second asks and a third is
  // held while the question is open. After a yes further ones are saved, after a no they are
  // cancelled.
  switch (consent_) {
    case Consent::Allowed: return {DownloadAction::Save, {}};
    case Consent::Refused: return {DownloadAction::Cancel, {}};
    case Consent::Asking: return {DownloadAction::Hold, {}};
    case Consent::Unknown: break;
  }
  // Set before the question is returned, so that downloads arriving meanwhile are held instead of
  // asking again.
  consent_ = Consent::Asking;
  const auto page = Url::parse(start.page_uri);
  const std::string host = page ? std::string(page->host().value_or("")) : std::string();
  return {DownloadAction::Ask, automatic_downloads_question(host)};
}

void AutomaticDownloads::answered(bool yes) {
  // An answer counts only while a question is open; if a newer document has reset the consent to
  // Unknown, it is ignored.
  if (consent_ == Consent::Asking) consent_ = yes ? Consent::Allowed : Consent::Refused;
}

bool started_by_page(const platform::DownloadStart& start) {
  // A frame of another site sends its own address; a page's own frames are its site.
  const auto page = Url::parse(start.page_uri);
  const auto initiator = Url::parse(start.initiator);
  // Opaque origins serialize as "null", so without that test two unrelated ones would compare
  // equal. An address that doesn't parse counts as not started by the page.
  return page && initiator && page->origin() != "null" && page->origin() == initiator->origin();
}

platform::DownloadAnswer handle_download(platform::Application& app, AutomaticDownloads& automatic,
                                         const platform::DownloadStart& start) {
  using platform::DownloadAction;
  const std::string judged = download_policy_uri(start.uri);
  auto url = Url::parse(judged);
  if (!url) return {DownloadAction::Cancel, {}};
  const bool blob = judged != start.uri;
  // The route is chosen from a preview. decide_navigation is called only once the route is known,
  // and not at all for a blob or a dropped download.
  switch (download_route(preview_navigation(app, *url).verdict, blob, started_by_page(start), start.user_gesture)) {
    case DownloadRoute::Save:
      // Deciding it for real keeps the payment flag as a navigation would.
      if (!blob && !decide_navigation(app, *url)) return {DownloadAction::Cancel, {}};
      return automatic.saved(start);
    case DownloadRoute::OpenExternally:
      (void)decide_navigation(app, *url);
      // Cancelled here because the URL is handed on and there is no file for the window to save.
      return {DownloadAction::Cancel, {}};
    case DownloadRoute::Drop:
      break;
  }
  return {DownloadAction::Cancel, {}};
}

}  // namespace kelvor
