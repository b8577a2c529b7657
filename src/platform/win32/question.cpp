#include "platform/win32/question.hpp"

#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {
// The safe answer is the cancel button: Escape and the close button choose
// it, on every implementation of the task dialog.
constexpr int kNo = IDCANCEL;
constexpr int kYes = 101;
}  // namespace

bool ask(HWND owner, const Question& question, HWND* shown) {
  const std::wstring title = wide(question.title), text = wide(question.text),
                     detail = wide(question.detail), no = wide(question.no),
                     yes = wide(question.yes);
  const TASKDIALOG_BUTTON buttons[] = {{kYes, yes.c_str()}, {kNo, no.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the close button are the `no`, the safe answer.
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  // A question of one line is the dialog's content; with a second, the first
  // heads it. (Wine's dialog loses its buttons under a heading that wraps.)
  config.pszMainInstruction = detail.empty() ? nullptr : text.c_str();
  config.pszContent = detail.empty() ? text.c_str() : detail.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = question.yes_by_default ? kYes : kNo;
  if (shown) {
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(shown);
    config.pfCallback = [](HWND dialog, UINT note, WPARAM, LPARAM, LONG_PTR data) -> HRESULT {
      auto* held = reinterpret_cast<HWND*>(data);
      if (note == TDN_CREATED) *held = dialog;
      if (note == TDN_DESTROYED) *held = nullptr;
      return S_OK;
    };
  }
  int chosen = kNo;
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

void take_back(HWND question) { PostMessageW(question, TDM_CLICK_BUTTON, kNo, 0); }

bool page_message(HWND owner, const PageDialog& dialog) {
  const std::wstring title = wide(dialog.title), text = wide(dialog.text), ok = wide(dialog.ok),
                     cancel = wide(dialog.cancel);
  const bool two = !dialog.cancel.empty();
  // An alert's one button is its cancel as well: Escape closes it.
  const TASKDIALOG_BUTTON buttons[] = {{two ? kYes : kNo, ok.c_str()}, {kNo, cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  config.cButtons = two ? 2 : 1;
  config.pButtons = buttons;
  config.nDefaultButton = buttons[0].nButtonID;
  int chosen = kNo;
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

namespace {

constexpr WORD kPromptText = 1001;
constexpr WORD kPromptField = 1002;

// A dialog template in memory (the resource compiler's format): the prompt
// needs an edit field, which a task dialog has not.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const std::wstring& title, WORD items) {
    dword(style);
    dword(0);
    words_.push_back(items);
    for (short v : {short{0}, short{0}, cx, cy}) words_.push_back(static_cast<WORD>(v));
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the dialog class
    text(title);
    words_.push_back(9);  // DS_SETFONT: points, then the face
    text(L"Segoe UI");
  }
  void item(WORD kind, DWORD style, short x, short y, short cx, short cy, WORD id, const std::wstring& title) {
    if (words_.size() % 2) words_.push_back(0);  // each item on a DWORD
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(kind);
    text(title);
    words_.push_back(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  static constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

 private:
  void dword(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void text(const std::wstring& value) {
    words_.insert(words_.end(), value.begin(), value.end());
    words_.push_back(0);
  }
  std::vector<WORD> words_;
};

struct Prompt {
  const PageDialog& dialog;
  std::optional<std::wstring> typed;
};

// Moves a control of the dialog down by dy pixels.
void move_down(HWND dialog, int id, int dy) {
  HWND control = GetDlgItem(dialog, id);
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(control, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The message's lines decide the dialog's height; it stands over the middle of its owner.
void lay_out_prompt(HWND dialog, const std::wstring& message) {
  HWND text = GetDlgItem(dialog, kPromptText);
  RECT box;
  GetWindowRect(text, &box);
  const int width = box.right - box.left, one_line = box.bottom - box.top;
  RECT need{0, 0, width, 0};
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0)));
  DrawTextW(dc, message.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  const int dy = std::min<int>(std::max<int>(need.bottom - one_line, 0), 12 * one_line);
  SetWindowPos(text, nullptr, 0, 0, width, one_line + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {int{kPromptField}, IDOK, IDCANCEL}) move_down(dialog, id, dy);
  RECT frame, owner_rect;
  GetWindowRect(dialog, &frame);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top + dy;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!owner || !GetWindowRect(owner, &owner_rect)) owner_rect = frame;
  SetWindowPos(dialog, nullptr, owner_rect.left + ((owner_rect.right - owner_rect.left) - w) / 2,
               owner_rect.top + ((owner_rect.bottom - owner_rect.top) - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK prompt_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      prompt = reinterpret_cast<Prompt*>(lparam);
      const std::wstring text = wide(prompt->dialog.text);
      SetDlgItemTextW(dialog, kPromptText, text.c_str());
      SetDlgItemTextW(dialog, kPromptField, wide(prompt->dialog.value).c_str());
      lay_out_prompt(dialog, text);
      // The learner types at once; what the page offered is selected, to keep or replace.
      HWND field = GetDlgItem(dialog, kPromptField);
      SetFocus(field);
      SendMessageW(field, EM_SETSEL, 0, -1);
      return FALSE;
    }
    case WM_COMMAND:
      // Enter is the default button's; Escape and the close button are IDCANCEL.
      if (LOWORD(wparam) == IDOK) {
        HWND field = GetDlgItem(dialog, kPromptField);
        std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
        typed.resize(static_cast<std::size_t>(GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
        prompt->typed = std::move(typed);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::optional<std::wstring> page_prompt(HWND owner, const PageDialog& dialog) {
  DialogTemplate layout(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 260, 62,
                        wide(dialog.title), 4);
  layout.item(DialogTemplate::kStatic, SS_LEFT | SS_NOPREFIX, 7, 7, 246, 9, kPromptText, L"");
  layout.item(DialogTemplate::kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 22, 246, 14, kPromptField, L"");
  layout.item(DialogTemplate::kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 42, 50, 14, IDOK, wide(dialog.ok));
  layout.item(DialogTemplate::kButton, BS_PUSHBUTTON | WS_TABSTOP, 203, 42, 50, 14, IDCANCEL, wide(dialog.cancel));
  Prompt prompt{dialog, std::nullopt};
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), owner, prompt_proc,
                                                 reinterpret_cast<LPARAM>(&prompt));
  if (result != IDOK) return std::nullopt;
  return prompt.typed;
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
    self.show([&window, kind, held = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::adopt(args), deferral] {
      const WindowHooks& hooks = window.hooks();
      bool yes = false;
      if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        yes = !hooks.leave_asked || ask(window.hwnd(), hooks.leave_asked());
        window.leave().answered(yes);
      } else if (hooks.page_dialog) {
        CoTaskText message, uri, value;
        held->get_Message(message.put());
        held->get_Uri(uri.put());
        const PageDialogKind page_kind = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ? PageDialogKind::Confirm
                                         : kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT ? PageDialogKind::Prompt
                                                                                          : PageDialogKind::Alert;
        if (page_kind == PageDialogKind::Prompt) held->get_DefaultText(value.put());
        const PageDialog dialog =
            hooks.page_dialog(page_kind, narrow(uri.text ? uri.text : L""), narrow(message.text ? message.text : L""),
                              narrow(value.text ? value.text : L""));
        if (page_kind != PageDialogKind::Prompt) {
          yes = page_message(window.hwnd(), dialog);
        } else if (const std::optional<std::wstring> typed = page_prompt(window.hwnd(), dialog)) {
          yes = SUCCEEDED(held->put_ResultText(typed->c_str()));
        }
      }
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

void Questions::ask(const Question& question, std::function<void(bool)> answer, HWND* shown,
                    std::function<bool()> wanted) {
  show([this, question, answer = std::move(answer), shown, wanted = std::move(wanted)] {
    if (wanted && !wanted()) return;
    answer(win32::ask(window_.hwnd(), question, shown));
  });
}

// The one up is answered before the next shows: a later one waits rather
// than being answered for the learner, as each asks about something else.
void Questions::show(std::function<void()> dialog) {
  waiting_.push_back(std::move(dialog));
  window_.later([this] { next(); });
}

void Questions::next() {
  if (showing_ || waiting_.empty() || !window_.hwnd()) return;
  std::function<void()> dialog = std::move(waiting_.front());
  waiting_.pop_front();
  showing_ = true;
  dialog();  // modal: the loop runs on inside it, and what comes meanwhile waits
  showing_ = false;
  if (!waiting_.empty()) window_.later([this] { next(); });
}

}  // namespace kelvor::platform::win32
