// Permission verdicts by kind and origin, the question before a device is
// used, and the origins that may notify.

#include "core/permissions.hpp"

#include "core/navigation.hpp"
#include "kelvor/config.hpp"

namespace kelvor {

// The origin is tested before the kind, so a foreign page is denied even what the service gets
// without a question.
PermissionVerdict permission_verdict(PermissionKind kind, bool service_origin) {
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

platform::Question permission_question(PermissionKind kind, const std::string& host) {
  // The last arm stands for both devices together. Other kinds would get that wording too, but
  // handle_permission_request asks for this text only after an Ask verdict.
  const char* what = kind == PermissionKind::Camera       ? "к камере"
                     : kind == PermissionKind::Microphone ? "к микрофону"
                                                          : "к камере и микрофону";
  // "Запретить" is the default: Enter alone grants nothing.
  return {"Доступ к устройствам", "Сайт " + host + " запрашивает доступ " + what + ". Разрешить?", "",
          "Запретить", "Разрешить", false};
}

namespace {
// An address that does not parse counts as foreign.
bool is_service_address(const std::string& address) {
  const auto url = Url::parse(address);
  return url && is_service_url(*url);
}
}  // namespace

bool may_be_asking(PermissionKind kind, const platform::AskingFrame& frame) {
  return kind != PermissionKind::Notifications || frame.used;
}

PermissionAnswer handle_permission_request(const std::string& page_uri,
                                           const std::vector<platform::AskingFrame>& frames, PermissionKind kind) {
  const auto url = Url::parse(page_uri);
  bool service = url && is_service_url(*url);
  for (const platform::AskingFrame& frame : frames) {
    // The result can only go from true to false. On a service page with a foreign frame,
    // notifications are allowed while that frame is unused and denied once it is used; the camera
    // is denied in both cases.
    if (may_be_asking(kind, frame)) service = service && is_service_address(frame.origin);
  }
  const PermissionVerdict verdict = permission_verdict(kind, service);
  if (verdict != PermissionVerdict::Ask) return {verdict, {}};
  // Reading url here is sound: Ask requires service to be true, and that requires a parsed page
  // address.
  return {verdict, permission_question(kind, std::string(url->host().value_or(""))) };
}

std::vector<Url> notification_origins() {
  std::vector<Url> origins;
  for (std::string_view host : {config::SERVICE_APEX_HOST, config::SERVICE_WWW_HOST}) {
    // A host that does not parse is left out, so the list may be shorter than the hosts named
    // above.
    if (auto url = Url::parse("https://" + std::string(host))) origins.push_back(*url);
  }
  return origins;
}

}  // namespace kelvor
