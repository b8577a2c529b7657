#include "platform/win32/question.hpp"

#include <commctrl.h>

#include <utility>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {
constexpr int kNo = 100;
constexpr int kYes = 101;
}  // namespace

bool ask(HWND owner, const Question& question) {
  const std::wstring title = wide(question.title), text = wide(question.text),
                     detail = wide(question.detail), no = wide(question.no),
                     yes = wide(question.yes);
  const TASKDIALOG_BUTTON buttons[] = {{kYes, yes.c_str()}, {kNo, no.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  // A question of one line is the dialog's content; with a second, the first
  // heads it. (Wine's dialog loses its buttons under a heading that wraps.)
  config.pszMainInstruction = detail.empty() ? nullptr : text.c_str();
  config.pszContent = detail.empty() ? text.c_str() : detail.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = question.yes_by_default ? kYes : kNo;
  int chosen = kNo;
  // Closing the dialog otherwise (Esc, its close button) is the "no".
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

bool page_message(HWND owner, const PageDialog& dialog) {
  const std::wstring title = wide(dialog.title), text = wide(dialog.text), ok = wide(dialog.ok),
                     cancel = wide(dialog.cancel);
  const bool two = !dialog.cancel.empty();
  const TASKDIALOG_BUTTON buttons[] = {{kYes, ok.c_str()}, {kNo, cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | (two ? TDF_ALLOW_DIALOG_CANCELLATION : 0);
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  config.cButtons = two ? 2 : 1;
  config.pButtons = buttons;
  config.nDefaultButton = kYes;
  int chosen = kNo;
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

// With the engine's dialogs off, every dialog of a page is the shell's.
// The answer comes later, from the loop, under a deferral: a modal dialog
// inside an engine event would run the engine's messages re-entrantly.
struct DialogEvents {
  static HRESULT opening(Questions& self, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    ShellWindow& window = self.window_;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    if (FAILED(args->get_Kind(&kind))) return S_OK;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return S_OK;
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) window.leave().page_asks();
    args->AddRef();
    window.later([&window, kind, held = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::adopt(args), deferral] {
      const WindowHooks& hooks = window.hooks();
      bool yes = false;
      if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        yes = !hooks.leave_asked || ask(window.hwnd(), hooks.leave_asked());
        window.leave().answered(yes);
      } else if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM) {
        CoTaskText message, uri;
        held->get_Message(message.put());
        held->get_Uri(uri.put());
        const PageDialogKind page_kind =
            kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ? PageDialogKind::Confirm : PageDialogKind::Alert;
        yes = hooks.page_dialog &&
              page_message(window.hwnd(), hooks.page_dialog(page_kind, narrow(uri.text ? uri.text : L""),
                                                            narrow(message.text ? message.text : L""), {}));
      }
      // A prompt is answered as cancelled: the shell has no text field to ask with.
      if (yes) held->Accept();
      deferral->Complete();
    });
    return S_OK;
  }
};

void Questions::attach(const ComPtr<ICoreWebView2>& core) {
  subscribe<ICoreWebView2ScriptDialogOpeningEventHandler>(
      core.get(), &ICoreWebView2::add_ScriptDialogOpening, IID_ICoreWebView2ScriptDialogOpeningEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        return DialogEvents::opening(*this, args);
      });
}

void Questions::ask(const Question& question, std::function<void(bool)> answer) {
  window_.later([this, question, answer = std::move(answer)] { answer(win32::ask(window_.hwnd(), question)); });
}

}  // namespace kelvor::platform::win32
