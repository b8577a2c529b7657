// Load failures: the class of each engine error, and the local notice that
// says why a page did not load.

#include "core/load_failure.hpp"

#include "url/url.hpp"

namespace kelvor {

// The outcome flags are tested before the error kind, so a load with an HTTP status gets no notice
// even if an error is set as well.
LoadFailure classify_load_failure(const LoadOutcome& outcome) {
  // The server answered: its own page (a 404, a 403, a 500) is what the
  // learner sees, as in a browser; so is a page that stopped its own load.
  if (outcome.success || outcome.http_status > 0 || outcome.download) return LoadFailure::NotOurs;
  switch (outcome.error) {
    case LoadErrorKind::Cancelled:
    case LoadErrorKind::NotNetwork: return LoadFailure::NotOurs;
    case LoadErrorKind::ConnectionRefused: return LoadFailure::Refused;
    case LoadErrorKind::NetworkUnreachable:
    case LoadErrorKind::HostUnreachable: return LoadFailure::Unreachable;
    case LoadErrorKind::TimedOut: return LoadFailure::TimedOut;
    case LoadErrorKind::NameNotResolved: return LoadFailure::NameNotFound;
    case LoadErrorKind::Certificate: return LoadFailure::Certificate;
    // Unlike Cancelled, an aborted load counts as a real failure and gets the general network
    // notice.
    case LoadErrorKind::Aborted:
    case LoadErrorKind::Network: break;
  }
  return LoadFailure::Other;
}

Notice load_failure_notice(LoadFailure failure, const std::string& host, const std::string& uri) {
  const std::string title = "Не удалось открыть страницу";
  // The space belongs to the name, so the sentences read correctly with a host ("Сервер host не
  // принимает…") and without one ("Сервер не принимает…").
  const std::string named = host.empty() ? std::string() : " " + host;
  std::string text;
  switch (failure) {
    case LoadFailure::Refused:
      text = "Сервер" + named +
             " не принимает подключения. Возможно, он временно недоступен — попробуйте ещё раз через несколько минут.";
      break;
    case LoadFailure::Unreachable:
      text = "Нет связи с сервером" + named + ". Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
    case LoadFailure::NameNotFound:
      text = "Не удалось найти сервер" + named + ". Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
    case LoadFailure::TimedOut:
      text = "Сервер" + named + " слишком долго не отвечает. Попробуйте ещё раз чуть позже.";
      break;
    case LoadFailure::Certificate:
      // Returns directly because this notice needs a title of its own; the other cases only fill
      // in the text and share the return at the end.
      return {"Небезопасное подключение",
              "Не удалось проверить сертификат безопасности сервера" + named +
                  ", поэтому страница не открыта. Проверьте, что на компьютере установлены правильные дата и "
                  "время, и попробуйте ещё раз.",
              "Повторить", uri};
    // handle_load_failure returns before building a notice for NotOurs, so that label only matters
    // to a direct caller. This text names no host.
    case LoadFailure::Other:
    case LoadFailure::NotOurs:
      text = "Страница не загрузилась из-за ошибки сети. Проверьте подключение к интернету и попробуйте ещё раз.";
      break;
  }
  return {title, text, "Повторить", uri};
}

std::optional<std::string> handle_load_failure(const std::string& uri, const LoadOutcome& outcome) {
  const LoadFailure failure = classify_load_failure(outcome);
  // Without an address there is nothing for "Повторить" to load again, so no notice is made.
  if (failure == LoadFailure::NotOurs || uri.empty()) return std::nullopt;
  std::string host;
  // A URI that doesn't parse or has no host still gets its notice, just without a server name.
  if (auto url = Url::parse(uri); url && url->host()) host = std::string(*url->host());
  return notice_page(load_failure_notice(failure, host, uri));
}

}  // namespace kelvor
