/*
 * Notices when the page stops answering, reports it to the page_hang hook and carries out the step
 * the hook returns. The engine's unresponsive event leads to tell and then to probe, whose small
 * script reports Responsive once the page runs it. apply may set a timer, ask the user or reload,
 * and the user's answer comes back through tell. A reload first ends the hung render process, with
 * ending_ marking that end as intended until process_ended sees it.
 */
#include "platform/win32/page_hang.hpp"

#include <algorithm>
#include <utility>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {
// Milliseconds since system start, scaled to microseconds. A step's check_at_us is compared with
// this clock, so the hook must reckon in it too.
std::int64_t now_us() { return static_cast<std::int64_t>(GetTickCount64()) * 1000; }

template <class U, class T>
ComPtr<U> query(T* object, REFIID iid) {
  ComPtr<U> out;
  if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return {};
  return out;
}
}  // namespace

struct HangEvents {
  // Raised again every few seconds while the page does not answer; the
  // engine says nothing when it answers again: a script it runs says so.
  static HRESULT process_failed(PageHang& self, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind)) || kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      return S_OK;
    }
    self.tell(HangEvent::Unresponsive);
    // The event repeats during one hang, but probing_ keeps a second probe from being queued
    // behind the first.
    self.probe();
    return S_OK;
  }
};

void PageHang::attach(const ComPtr<ICoreWebView2>& core) {
  // A probe sent to an earlier web view may never complete and would otherwise block new ones.
  probing_ = false;
  subscribe<ICoreWebView2ProcessFailedEventHandler>(
      core.get(), &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return HangEvents::process_failed(*this, args); });
}

// The script waits until the page's thread is free, so its completion is the sign that the page
// answers again. A failed completion is not taken as an answer.
void PageHang::probe() {
  ICoreWebView2* core = window_.core();
  if (probing_ || !core) return;
  probing_ = true;
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [this](HRESULT result, LPCWSTR) -> HRESULT {
        probing_ = false;
        if (SUCCEEDED(result)) tell(HangEvent::Responsive);
        return S_OK;
      });
  // When the call itself fails no completion follows, so the flag is cleared here.
  if (FAILED(core->ExecuteScript(L"0", done.get()))) probing_ = false;
}

void PageHang::tell(HangEvent event) {
  if (window_.hooks().page_hang) apply(window_.hooks().page_hang(event, now_us()));
}

void PageHang::apply(const HangStep& step) {
  if (step.close_question) {
    // The number moves on before the question is taken back, so a late answer no longer matches:
    // one asked as 4 finds asked_ at 5 and is ignored.
    ++asked_;
    if (question_) take_back(question_);
  }
  if (step.check_at_us && window_.hwnd()) {
    // Rounded up so that the check is not set too early: 1500 us left gives 2 ms. A time already
    // past gives 0. Setting the same timer id again replaces the running timer.
    const std::int64_t wait_ms = std::max<std::int64_t>(0, (step.check_at_us - now_us() + 999) / 1000);
    SetTimer(window_.hwnd(), ShellWindow::kHangTimer, static_cast<UINT>(wait_ms), nullptr);
  }
  if (step.ask) {
    const unsigned id = ++asked_;
    window_.questions().ask(
        step.question,
        [this, id](bool reload) {
          question_ = nullptr;
          if (id == asked_) tell(reload ? HangEvent::Reload : HangEvent::Wait);
        },
        &question_, [this, id] { return id == asked_; });
  }
  if (step.reload) end_render_process();
}

// A reload would wait on the hung process: the process of the main frame is
// ended first (found among the environment's processes by the frame it
// runs), and the page loads anew in the one the engine makes after it.
void PageHang::end_render_process() {
  ICoreWebView2* core = window_.core();
  if (!core) return;
  auto environment13 =
      query<ICoreWebView2Environment13>(window_.web_view_setup().environment(), IID_ICoreWebView2Environment13);
  auto core20 = query<ICoreWebView2_20>(core, IID_ICoreWebView2_20);
  UINT32 main_frame = 0;
  if (!environment13 || !core20 || FAILED(core20->get_FrameId(&main_frame))) {
    core->Reload();  // an older runtime: the engine's own reload is all there is
    return;
  }
  // Set before the search, because the end of the process is reported separately and process_ended
  // must already know it was intended. Paths that end no process clear it and reload directly.
  ending_ = true;
  auto found = make_handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler>(
      IID_ICoreWebView2GetProcessExtendedInfosCompletedHandler,
      [this, main_frame](HRESULT result, ICoreWebView2ProcessExtendedInfoCollection* infos) -> HRESULT {
        bool ended = false;
        UINT32 count = 0;
        if (SUCCEEDED(result) && infos && SUCCEEDED(infos->get_Count(&count))) {
          for (UINT32 i = 0; i < count && !ended; ++i) {
            ComPtr<ICoreWebView2ProcessExtendedInfo> info;
            ComPtr<ICoreWebView2FrameInfoCollection> frames;
            ComPtr<ICoreWebView2FrameInfoCollectionIterator> it;
            if (FAILED(infos->GetValueAtIndex(i, info.put())) || !info ||
                FAILED(info->get_AssociatedFrameInfos(frames.put())) || !frames ||
                FAILED(frames->GetIterator(it.put())) || !it) {
              continue;
            }
            bool runs_main_frame = false;
            for (BOOL more = FALSE; SUCCEEDED(it->get_HasCurrent(&more)) && more && !runs_main_frame;) {
              ComPtr<ICoreWebView2FrameInfo> frame;
              if (FAILED(it->GetCurrent(frame.put())) || !frame) break;
              UINT32 id = 0;
              COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
              if (auto frame2 = frame.query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
                  frame2 && SUCCEEDED(frame2->get_FrameId(&id)) && SUCCEEDED(frame2->get_FrameKind(&kind))) {
                // The process is chosen only if it runs this web view's main frame; others in the
                // same environment are passed over.
                runs_main_frame = id == main_frame && kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
              }
              BOOL next = FALSE;
              if (FAILED(it->MoveNext(&next))) break;
            }
            ComPtr<ICoreWebView2ProcessInfo> process;
            INT32 pid = 0;
            if (!runs_main_frame || FAILED(info->get_ProcessInfo(process.put())) || !process ||
                FAILED(process->get_ProcessId(&pid))) {
              continue;
            }
            if (HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
              ended = TerminateProcess(handle, 1) != FALSE;
              CloseHandle(handle);
            }
          }
        }
        // Reached also when the list could not be read. The web view is fetched afresh, as it may
        // have gone while the call was under way.
        if (!ended) {
          ending_ = false;
          if (window_.core()) window_.core()->Reload();
        }
        return S_OK;
      });
  if (FAILED(environment13->GetProcessExtendedInfos(found.get()))) {
    ending_ = false;
    core->Reload();
  }
}

// Returns true when the end was the one asked for here, and the page is then reloaded. The flag is
// used up, so a later crash is not mistaken for it.
bool PageHang::process_ended() {
  if (!std::exchange(ending_, false)) {
    tell(HangEvent::Responsive);  // a process that is gone hangs no more
    return false;
  }
  if (window_.core()) window_.core()->Reload();
  return true;
}

// Neither a pending probe nor an intended process end can be counted on after this, so both flags
// are dropped before the hook hears that the hang is over.
void PageHang::engine_gone() {
  ending_ = false;
  probing_ = false;
  tell(HangEvent::Responsive);
}

}  // namespace kelvor::platform::win32
