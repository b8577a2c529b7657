/*
 * Turns facts about engine events (language names, crash times, error codes, suggested file names,
 * permission kinds) into values the caller acts on: lists, verdicts, user-facing texts and whole
 * HTML pages. Nothing here keeps state between calls or touches a widget, so crash times and the
 * names already in use have to come in as arguments. A failed load goes through
 * classify_load_failure, then load_failure_notice; a crash goes through crash_action, then
 * crash_notice. Either way the result is a Notice that notice_page renders.
 */
#include "platform/gtk/engine_policy.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace kelvor::platform::gtk {

namespace {
// The territory a bare language code stands for in the dictionaries we ship.
std::string with_territory(const std::string& language) {
  if (language == "ru") return "ru_RU";
  if (language == "en") return "en_US";
  return language;
}

// Compares against ASCII ranges, so the process locale has no influence; the length must be
// exactly n.
bool is_letters(const std::string& s, std::size_t n, bool upper) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [upper](char c) { return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z'); });
}
}  // namespace

// For example, "ru_RU.UTF-8", "ru_RU", "ru", "C" yields just "ru_RU": the second is a duplicate,
// the third is covered by the first, and the last fails the letter test.
std::vector<std::string> spelling_languages(const std::vector<std::string>& system_names) {
  std::vector<std::string> out;
  for (std::string name : system_names) {
    // Without a "." or "@" the search gives npos and substr keeps the whole name; the "_" split
    // below relies on the same behaviour.
    name = name.substr(0, name.find_first_of(".@"));
    const std::size_t bar = name.find('_');
    const std::string language = name.substr(0, bar);
    if (!is_letters(language, 2, false) && !is_letters(language, 3, false)) continue;  // C, POSIX, junk
    std::string code = language;
    if (bar != std::string::npos) {
      const std::string territory = name.substr(bar + 1);
      // A malformed territory drops the whole name instead of falling back to its language, so
      // "es_419" adds nothing.
      if (!is_letters(territory, 2, true)) continue;
      code += "_" + territory;
    } else {
      // "ru" after "ru_UA" adds nothing; alone it means the usual dictionary.
      const bool covered = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
        // The underscore is part of the comparison, so "en" is matched by "en_GB" but not by a
        // longer code that merely starts with "en".
        return o.compare(0, language.size() + 1, language + "_") == 0;
      });
      if (covered) continue;
      code = with_territory(language);
    }
    // Keeping the first occurrence preserves the caller's order of preference.
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  if (out.empty()) out = {"ru_RU", "en_US"};
  return out;
}

CrashAction crash_action(std::int64_t now_us, std::int64_t last_us) {
  // Zero must be tested first: otherwise a first crash less than a minute after the monotonic
  // clock's start would count as a repeat. The limit is exclusive, so crashes exactly 60'000'000
  // apart still reload.
  if (last_us != 0 && now_us - last_us < kCrashLoopWindowUs) return CrashAction::ShowNotice;
  return CrashAction::Reload;
}

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

namespace {
// Works in one pass, so the "&" of an entity just written is not escaped again. Both quote
// characters are covered because the result is also used inside an attribute. Bytes of multi-byte
// UTF-8 characters never equal these ASCII ones and pass through unchanged.
std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}
}  // namespace

// Every Notice field is escaped before it enters the markup. The retry address travels in
// data-href and the script reads it back decoded, so it never has to be quoted as JavaScript.
// location.replace keeps the notice from leaving its own history entry behind, and focusing the
// button lets the keyboard trigger it at once.
std::string notice_page(const Notice& notice) {
  // The start page's look, inline: the page stands under the failed page's
  // address and reaches none of the shell's own files.
  return "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + escape_html(notice.title) +
         "</title><style>"
         ":root{color-scheme:dark;font-family:system-ui,sans-serif;background:#0B0F1A;color:#FFFFFF}"
         "*{box-sizing:border-box}"
         "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:32px}"
         "main{width:min(100%,560px);text-align:center}"
         "h1{font-size:32px;line-height:1.2;font-weight:500;margin:0 0 16px;overflow-wrap:break-word}"
         "p{font-size:16px;line-height:1.6;margin:0 0 24px}"
         "button{border:0;border-radius:10px;padding:12px 24px;min-height:48px;font:inherit;color:#FFFFFF;"
         "background:#2B4C7E;cursor:pointer}"
         "button:hover{background:#1F3A5F}"
         "button:focus-visible{outline:2px solid #FFFFFF;outline-offset:4px}"
         "</style></head><body><main><h1>" +
         escape_html(notice.title) + "</h1><p>" + escape_html(notice.text) +
         "</p><button type=\"button\" id=\"kelvor-retry\" data-href=\"" + escape_html(notice.retry_uri) + "\">" +
         escape_html(notice.button) +
         "</button></main><script>(function(){var b=document.getElementById('kelvor-retry');"
         "b.addEventListener('click',function(){location.replace(b.dataset.href);});b.focus();})();"
         "</script></body></html>";
}

Notice crash_notice(const std::string& uri) {
  // Fills Notice by position; all four fields are strings, so reordering them in the struct would
  // compile and silently swap the texts.
  return {"Страница перестала работать",
          "Страница дважды подряд завершилась с ошибкой, поэтому окно больше не открывает её само. "
          "Нажмите «Обновить», чтобы загрузить её снова.",
          "Обновить", uri};
}

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

// The domain is looked at first because a code has meaning only within its own domain.
LoadFailure classify_load_failure(ErrorDomain domain, int code) {
  switch (domain) {
    case ErrorDomain::Tls: return LoadFailure::Certificate;
    case ErrorDomain::Resolver: return LoadFailure::NameNotFound;
    case ErrorDomain::EngineNetwork:
      return code == 302 /* cancelled */ ? LoadFailure::NotOurs : LoadFailure::Other;
    case ErrorDomain::Other: return LoadFailure::NotOurs;
    // Only GIO errors reach the second switch, which reads the code as a GIOErrorEnum value.
    case ErrorDomain::Io: break;
  }
  switch (code) {
    case G_IO_ERROR_CANCELLED: return LoadFailure::NotOurs;
    case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::Refused;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE: return LoadFailure::Unreachable;
    case G_IO_ERROR_TIMED_OUT: return LoadFailure::TimedOut;
    default: return LoadFailure::Other;
  }
}

Notice load_failure_notice(LoadFailure failure, const std::string& host, const std::string& uri) {
  const std::string title = "Не удалось открыть страницу";
  // For sentences that start with the server. The cases needing another grammatical form of the
  // word build their own phrase, each leaving out the space when the host is empty.
  const std::string server = host.empty() ? "Сервер" : "Сервер " + host;
  std::string text;
  switch (failure) {
    case LoadFailure::Refused:
      text = server + " не принимает подключения. Возможно, он временно недоступен — попробуйте ещё раз через несколько минут.";
      break;
    case LoadFailure::Unreachable:
      text = "Нет связи с сервером" + (host.empty() ? std::string() : " " + host) +
             ". Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
    case LoadFailure::NameNotFound:
      text = "Не удалось найти сервер" + (host.empty() ? std::string() : " " + host) +
             ". Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
    case LoadFailure::TimedOut:
      text = server + " слишком долго не отвечает. Попробуйте ещё раз чуть позже.";
      break;
    case LoadFailure::Certificate:
      // Returns early because it has its own title; its single button only repeats the load and
      // offers no way past the check.
      return {"Небезопасное подключение",
              "Не удалось проверить сертификат безопасности сервера" + (host.empty() ? std::string() : " " + host) +
                  ", поэтому страница не открыта. Проверьте, что на компьютере установлены правильные дата и "
                  "время, и попробуйте ещё раз.",
              "Повторить", uri};
    case LoadFailure::Other:
    case LoadFailure::NotOurs:
      text = "Страница не загрузилась из-за ошибки сети. Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
  }
  return {title, text, "Повторить", uri};
}

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

namespace {
// Keeps what follows the last slash or backslash, then cleans and trims it: "../../.bashrc"
// becomes "bashrc".
std::string safe_file_name(const std::string& suggested) {
  std::string name = suggested.substr(suggested.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : suggested.find_last_of("/\\") + 1);
  std::string clean;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20, and Cyrillic names would
    // turn into underscores.
    const auto u = static_cast<unsigned char>(c);
    clean.push_back(u < 0x20 || u == 0x7f ? '_' : c);
  }
  // Dots are trimmed only at the front, spaces at both ends. A name of nothing but dots and
  // spaces, such as "..", finds no first character and ends up as "download".
  const std::size_t first = clean.find_first_not_of(" .");
  const std::size_t last = clean.find_last_not_of(" ");
  clean = first == std::string::npos ? std::string() : clean.substr(first, last - first + 1);
  return clean.empty() ? std::string("download") : clean;
}
}  // namespace

// Only asks `taken` and creates no file, so the name is not reserved on return. `taken` must
// eventually answer false, as the numbering loop has no other exit.
std::string download_file_name(const std::string& suggested, const std::function<bool(const std::string&)>& taken) {
  const std::string name = safe_file_name(suggested);
  if (!taken(name)) return name;
  // "homework.docx" -> "homework (1).docx"; "archive.tar.gz" keeps ".gz" only.
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // The extension keeps its dot, so a name without one simply gets the number at its end: "notes"
  // becomes "notes (1)".
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken(candidate)) return candidate;
  }
}

std::string download_policy_uri(const std::string& uri) {
  constexpr std::string_view blob = "blob:";
  if (uri.compare(0, blob.size(), blob) == 0) return uri.substr(blob.size());
  return uri;
}

// The texts start in lower case, to continue a sentence. `detail` appears in parentheses for
// Destination and Other and is ignored for the rest.
std::string download_failure_text(DownloadFailure failure, const std::string& detail) {
  switch (failure) {
    case DownloadFailure::Network:
      return "соединение с сервером прервалось. Проверьте подключение к интернету и скачайте файл ещё раз.";
    case DownloadFailure::Destination:
      return "файл не удалось сохранить в папку загрузок" + (detail.empty() ? std::string() : " (" + detail + ")") +
             ". Проверьте, что папка загрузок доступна для записи и на диске есть место.";
    case DownloadFailure::Cancelled:
      return "загрузка отменена.";
    case DownloadFailure::Other:
      break;
  }
  return "произошла ошибка" + (detail.empty() ? std::string() : " (" + detail + ")") + ".";
}

}  // namespace kelvor::platform::gtk

namespace kelvor::platform::gtk {

PermissionVerdict permission_verdict(PermissionKind kind, bool service_origin) {
  // Checked before the kind, so another origin is denied even notifications and never leads to a
  // question.
  if (!service_origin) return PermissionVerdict::Deny;
  switch (kind) {
    case PermissionKind::Notifications: return PermissionVerdict::Allow;
    case PermissionKind::Camera:
    case PermissionKind::Microphone:
    case PermissionKind::CameraAndMicrophone: return PermissionVerdict::Ask;
    case PermissionKind::Other: break;
  }
  return PermissionVerdict::Deny;
}

std::string permission_question(PermissionKind kind, const std::string& host) {
  // Any kind other than the first two reads as camera and microphone together, so the wording fits
  // just the kinds that permission_verdict answers with Ask.
  const char* what = kind == PermissionKind::Camera       ? "к камере"
                     : kind == PermissionKind::Microphone ? "к микрофону"
                                                          : "к камере и микрофону";
  return "Сайт " + host + " запрашивает доступ " + what + ". Разрешить?";
}

}  // namespace kelvor::platform::gtk
