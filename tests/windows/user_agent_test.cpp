// The user-agent task against fake WebView2 objects that count their
// references and the texts they hand out.
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "check.hpp"
#include "user_agent_task.hpp"
#include "webview2_stubs.hpp"

namespace {

using kelvor::platform::windows::append_desktop_user_agent;

// {EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}, written out independently here.
constexpr IID kSettings2Id = {0xEE9A0F68, 0xF46C, 0x4E32,
                              {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};

// The points where the fakes can be told to fail, in the order the task reaches them. None matches
// no fake's check, so the whole chain succeeds.
enum class Step { None, CoreWebView, Settings, Settings2, GetAgent, PutAgent };
// FailureCode answers with World's code. NullInterface answers S_OK with a null pointer, which a
// caller looking only at the HRESULT would go on to use. Only steps that hand out an interface
// look at this; GetAgent and PutAgent fail with the code either way.
enum class How { FailureCode, NullInterface };

const std::string kDiagnostic =
    "Kelvor: unable to append desktop identifier to WebView2 User-Agent\n";

// The script and the record of one run. The fields down to agent steer the fakes and the rest are
// filled while the task runs. The agent is both: get_UserAgent reads it and a successful
// put_UserAgent replaces it.
struct World {
  Step failing = Step::None;
  How how = How::FailureCode;
  HRESULT code = E_FAIL;
  bool offers_settings2 = true;
  std::wstring agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/124.0.0.0";
  std::vector<std::wstring> written;
  std::vector<std::string> log;
  std::vector<IID> queried;
  std::set<void*> texts;  // handed out by get_UserAgent and not freed yet
  int texts_handed_out = 0;
};

// Set only while a test is using the fakes or the capture, which dereference it without a check.
// The spy does check it, because it is also called for frees made when no World is in place.
World* world = nullptr;

bool fails(Step step) { return world->failing == step; }

// Counts CoTaskMemFree of the texts the fake settings handed out.
class FreeSpy final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IMallocSpy) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The spy is a global object, so its lifetime does not hang on a count and fixed nonzero answers
  // are enough.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // This and the other hooks hand sizes and pointers through unchanged. The spy adds no header of
  // its own, so the pointer PreFree sees is the one CoTaskMemAlloc returned and can be looked up
  // in texts.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  // Erase returns 1 only for a text still on record, so unrelated frees leave no log entry.
  // Dropping the pointer here also means that whatever stays in texts was never freed.
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    if (world != nullptr && world->texts.erase(request) != 0) world->log.push_back("free text");
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request,
                                      BOOL) override {
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

// Reference counting shared by the fakes; each starts with the test's own reference.
// Stub answers every call the fake does not serve with E_NOTIMPL.
template <class Stub>
class Counted : public Stub {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the fake; the fakes pass string
  // literals.
  explicit Counted(const char* name) : name_(name) {}
  ULONG STDMETHODCALLTYPE AddRef() override {
    world->log.push_back(std::string(name_) + ".AddRef");
    return ++refs_;
  }
  // Never deletes, because the fakes live on the stack of run. One Release too many therefore
  // leaves a count of 0 that check_balanced can still read, and one too few leaves 2.
  ULONG STDMETHODCALLTYPE Release() override {
    world->log.push_back(std::string(name_) + ".Release");
    return --refs_;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    world->log.push_back(std::string(name_) + ".QueryInterface");
    world->queried.push_back(id);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG refs() const { return refs_; }

 protected:
  // Takes the reference before storing the pointer, as COM expects of an out parameter: the caller
  // owns it and must release it. Callers name T explicitly, since the fake's type and the
  // interface's type would otherwise give two different deductions.
  template <class T>
  HRESULT hand_out(T* object, T** out, Step step) {
    if (fails(step)) {
      *out = nullptr;
      return world->how == How::FailureCode ? world->code : S_OK;
    }
    object->AddRef();
    *out = object;
    return S_OK;
  }

 private:
  const char* name_;
  ULONG refs_ = 1;
};

class FakeSettings2 final : public Counted<ICoreWebView2Settings2Stub> {
 public:
  FakeSettings2() : Counted("settings2") {}
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    world->log.push_back("settings2.get_UserAgent");
    *out = nullptr;
    // Fails before allocating, so texts_handed_out stays 0 and there is nothing for the task to
    // free.
    if (fails(Step::GetAgent)) return world->code;
    // One more character for the terminator: an empty agent still takes 2 bytes, as wchar_t has 2
    // bytes on Windows.
    std::size_t bytes = (world->agent.size() + 1) * sizeof(wchar_t);
    auto* text = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (text == nullptr) return E_OUTOFMEMORY;
    std::memcpy(text, world->agent.c_str(), bytes);
    // Recorded before the task gets the pointer, so that the spy recognises it when it is freed.
    world->texts.insert(text);
    ++world->texts_handed_out;
    *out = text;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    world->log.push_back("settings2.put_UserAgent");
    // Returns before touching written or agent, so a refused write leaves both as they were.
    if (fails(Step::PutAgent)) return world->code;
    world->written.emplace_back(agent);
    world->agent = agent;
    return S_OK;
  }
};

class FakeSettings final : public Counted<ICoreWebView2SettingsStub> {
 public:
  explicit FakeSettings(FakeSettings2& second) : Counted("settings"), second_(second) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    world->log.push_back("settings.QueryInterface");
    world->queried.push_back(id);
    *out = nullptr;
    // Tested ahead of the identifier, so the fault applies whichever interface is asked for. The
    // out pointer is already null, which makes S_OK here the null-interface case.
    if (fails(Step::Settings2)) return world->how == How::FailureCode ? world->code : S_OK;
    if (id == kSettings2Id && world->offers_settings2) {
      second_.AddRef();
      *out = static_cast<ICoreWebView2Settings2*>(&second_);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  FakeSettings2& second_;
};

class FakeCoreWebView final : public Counted<ICoreWebView2Stub> {
 public:
  explicit FakeCoreWebView(FakeSettings& settings) : Counted("core"), settings_(settings) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    world->log.push_back("core.get_Settings");
    return hand_out<ICoreWebView2Settings>(&settings_, out, Step::Settings);
  }

 private:
  FakeSettings& settings_;
};

class FakeController final : public Counted<ICoreWebView2ControllerStub> {
 public:
  explicit FakeController(FakeCoreWebView& core) : Counted("controller"), core_(core) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    world->log.push_back("controller.get_CoreWebView2");
    return hand_out<ICoreWebView2>(&core_, out, Step::CoreWebView);
  }

 private:
  FakeCoreWebView& core_;
};

// Standard error while the task runs; its first write is logged as "diagnostic".
class Capture final : public std::streambuf {
 public:
  std::string text;

 protected:
  // With no buffer set, single characters arrive here and longer runs in xsputn. An eof argument
  // carries no character to store, and not_eof turns it into a value that still reports success.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) note(std::string(1, traits_type::to_char_type(c)));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    note(std::string(s, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  void note(const std::string& s) {
    // Logged only while the text is empty, so a message written in several pieces gives one entry,
    // placed where its first piece came.
    if (text.empty()) world->log.push_back("diagnostic");
    text += s;
  }
};

// Copies of everything a test checks, since the World and the fakes are gone once run returns. It
// is filled by position there, so the order of the fields matters.
struct Outcome {
  std::vector<std::string> log;
  std::string diagnostic;
  std::vector<std::wstring> written;
  std::wstring agent;
  std::vector<IID> queried;
  ULONG controller_refs, core_refs, settings_refs, settings2_refs;
  int texts_handed_out;
  std::size_t texts_left;
};

FreeSpy spy;

// Works on its own copy of the setup. The caller's World keeps the agent from before the run,
// which the tests use to work out the expected value.
Outcome run(World setup) {
  World w = std::move(setup);
  world = &w;
  // Built from the innermost outwards, because each fake holds a reference to the next one in the
  // chain.
  FakeSettings2 settings2;
  FakeSettings settings(settings2);
  FakeCoreWebView core(settings);
  FakeController controller(core);

  Capture capture;
  std::streambuf* previous = std::cerr.rdbuf(&capture);
  append_desktop_user_agent(&controller);
  // Put back before any check can print, and before capture goes out of scope and leaves cerr with
  // a dangling buffer.
  std::cerr.rdbuf(previous);

  Outcome out{w.log, capture.text, w.written, w.agent, w.queried, controller.refs(), core.refs(),
              settings.refs(), settings2.refs(), w.texts_handed_out, w.texts.size()};
  // Cleared before the loop below: with a World in place the spy would erase each freed pointer
  // from the very set being iterated. The leak count is already stored in out.
  world = nullptr;
  for (void* text : w.texts) CoTaskMemFree(text);  // what the task leaked
  return out;
}

World failing(Step step, How how = How::FailureCode) {
  World w;
  w.failing = step;
  w.how = how;
  return w;
}

// Whatever happened, every reference taken was given back and every text freed.
void check_balanced(const Outcome& o) {
  CHECK_EQ(o.controller_refs, 1u);
  CHECK_EQ(o.core_refs, 1u);
  CHECK_EQ(o.settings_refs, 1u);
  CHECK_EQ(o.settings2_refs, 1u);
  CHECK_EQ(o.texts_left, std::size_t{0});
}

// The diagnostic must be the last log entry, so each reference and text has to be given back
// before the message is written, not after it.
void check_failed_unchanged(const Outcome& o, const std::wstring& agent_before) {
  check_balanced(o);
  CHECK_EQ(o.diagnostic, kDiagnostic);
  CHECK(o.written.empty());
  CHECK_EQ(o.agent, agent_before);
  REQUIRE(!o.log.empty());
  CHECK_EQ(o.log.back(), std::string("diagnostic"));
}

using Log = std::vector<std::string>;

TEST_CASE(spy_registered) {
  // Without the spy the text counts below would prove nothing.
  World w;
  world = &w;
  void* p = CoTaskMemAlloc(8);
  w.texts.insert(p);
  CoTaskMemFree(p);
  CHECK(w.texts.empty());
  world = nullptr;
}

// The log fixes the order: core and settings are released as soon as settings2 is held, before the
// agent is read. The text is freed after the write and before settings2 is released.
TEST_CASE(appends_token_and_releases_in_order) {
  World w;
  Outcome o = run(w);
  check_balanced(o);
  CHECK_EQ(o.diagnostic, std::string());
  REQUIRE(o.written.size() == 1);
  CHECK_EQ(o.written[0], w.agent + L" KelvorDesktop/0.1.0");
  CHECK_EQ(o.texts_handed_out, 1);
  // The parentheses around the list keep the preprocessor from splitting it into macro arguments
  // at its commas.
  CHECK_EQ(o.log, (Log{"controller.get_CoreWebView2", "core.AddRef", "core.get_Settings",
                       "settings.AddRef", "settings.QueryInterface", "settings2.AddRef",
                       "core.Release", "settings.Release", "settings2.get_UserAgent",
                       "settings2.put_UserAgent", "free text", "settings2.Release"}));
  REQUIRE(o.queried.size() == 1);
  CHECK(o.queried[0] == kSettings2Id);
}

// The separating space is part of what is appended, so it stays even with nothing in front of it.
TEST_CASE(empty_agent_gives_token_alone) {
  World w;
  w.agent = L"";
  Outcome o = run(w);
  check_balanced(o);
  REQUIRE(o.written.size() == 1);
  CHECK_EQ(o.written[0], std::wstring(L" KelvorDesktop/0.1.0"));
  CHECK_EQ(o.diagnostic, std::string());
}

// D800 before B, DC00 after B and the final DBFF have no partner and each become one FFFD. The
// pair D83D DE00 passes through whole, so the eight units stay eight before the token.
TEST_CASE(unpaired_surrogates_become_replacement_characters) {
  World w;
  w.agent = std::wstring(L"A") + wchar_t(0xD800) + L"B" + wchar_t(0xDC00) + L"C" +
            wchar_t(0xD83D) + wchar_t(0xDE00) + wchar_t(0xDBFF);
  Outcome o = run(w);
  check_balanced(o);
  REQUIRE(o.written.size() == 1);
  std::wstring expected = std::wstring(L"A") + wchar_t(0xFFFD) + L"B" + wchar_t(0xFFFD) + L"C" +
                          wchar_t(0xD83D) + wchar_t(0xDE00) + wchar_t(0xFFFD) +
                          L" KelvorDesktop/0.1.0";
  CHECK_EQ(o.written[0], expected);
}

// The task does not look for an earlier token, so each call on the same settings adds another.
TEST_CASE(agent_with_token_gets_it_again) {
  World w;
  w.agent = L"Engine/1 KelvorDesktop/0.1.0";
  Outcome o = run(w);
  REQUIRE(o.written.size() == 1);
  CHECK_EQ(o.written[0], std::wstring(L"Engine/1 KelvorDesktop/0.1.0 KelvorDesktop/0.1.0"));
}

// Each step that can fail, each way it can: the task stops there, gives back
// what it holds, writes the diagnostic and leaves the agent as it was.
struct FailureCase {
  const char* name;
  World world;
  Log log;
};

// Here no fault is set: the fake gives its ordinary E_NOINTERFACE answer, as settings without that
// interface would.
World without_settings2() {
  World w;
  w.offers_settings2 = false;
  return w;
}

World access_denied(Step step) {
  World w = failing(step);
  w.code = E_ACCESSDENIED;
  return w;
}

// Shared beginnings of the expected logs. Each ends with the call that fails or, for
// kHoldingSettings2, with get_UserAgent, so a case adds only the clean-up that follows.
const Log kUpToCore{"controller.get_CoreWebView2", "core.AddRef", "core.get_Settings"};
const Log kUpToSettings2{"controller.get_CoreWebView2", "core.AddRef", "core.get_Settings",
                         "settings.AddRef", "settings.QueryInterface"};
const Log kHoldingSettings2{"controller.get_CoreWebView2", "core.AddRef", "core.get_Settings",
                            "settings.AddRef", "settings.QueryInterface", "settings2.AddRef",
                            "core.Release", "settings.Release", "settings2.get_UserAgent"};

// The first log comes by value, so the shared constants are not changed.
Log then(Log log, const Log& more) {
  log.insert(log.end(), more.begin(), more.end());
  return log;
}

TEST_CASE(each_failing_step_stops_the_task) {
  const std::vector<FailureCase> cases{
      {"core web view: failure code", failing(Step::CoreWebView),
       {"controller.get_CoreWebView2", "diagnostic"}},
      {"core web view: no interface", failing(Step::CoreWebView, How::NullInterface),
       {"controller.get_CoreWebView2", "diagnostic"}},
      {"settings: failure code", failing(Step::Settings),
       then(kUpToCore, {"core.Release", "diagnostic"})},
      {"settings: no interface", failing(Step::Settings, How::NullInterface),
       then(kUpToCore, {"core.Release", "diagnostic"})},
      {"settings2: failure code", failing(Step::Settings2),
       then(kUpToSettings2, {"core.Release", "settings.Release", "diagnostic"})},
      {"settings2: no interface", failing(Step::Settings2, How::NullInterface),
       then(kUpToSettings2, {"core.Release", "settings.Release", "diagnostic"})},
      {"settings2: not offered", without_settings2(),
       then(kUpToSettings2, {"core.Release", "settings.Release", "diagnostic"})},
      {"get agent fails", failing(Step::GetAgent),
       then(kHoldingSettings2, {"settings2.Release", "diagnostic"})},
      {"put agent fails, text still freed", access_denied(Step::PutAgent),
       then(kHoldingSettings2,
            {"settings2.put_UserAgent", "free text", "settings2.Release", "diagnostic"})},
  };
  for (const FailureCase& c : cases) {
    std::printf("    case: %s\n", c.name);
    Outcome o = run(c.world);
    check_failed_unchanged(o, c.world.agent);
    CHECK_EQ(o.log, c.log);
    // Only the PutAgent case gets as far as receiving a text; the others stop before one is
    // allocated.
    CHECK_EQ(o.texts_handed_out, c.world.failing == Step::PutAgent ? 1 : 0);
    // One query in all: after a refusal the task neither retries nor asks for another interface.
    if (c.world.failing == Step::Settings2 || !c.world.offers_settings2) {
      CHECK_EQ(o.queried.size(), std::size_t{1});
      if (!o.queried.empty()) CHECK(o.queried[0] == kSettings2Id);
    }
  }
}

// Does not go through run, which always passes a controller. A World is still needed, because the
// capture logs the diagnostic into it.
TEST_CASE(no_controller) {
  World w;
  world = &w;
  Capture capture;
  std::streambuf* previous = std::cerr.rdbuf(&capture);
  append_desktop_user_agent(nullptr);
  std::cerr.rdbuf(previous);
  world = nullptr;
  CHECK_EQ(capture.text, kDiagnostic);
}

}  // namespace

int main(int argc, char** argv) {
  // Registered before the tests, as the text counts depend on it. On failure the program ends with
  // 1 and runs none of them.
  HRESULT registered = CoRegisterMallocSpy(&spy);
  if (FAILED(registered)) {
    std::printf("CoRegisterMallocSpy failed: 0x%08lx\n", static_cast<unsigned long>(registered));
    return 1;
  }
  int status = kelvor::test::run_all(argc, argv);
  CoRevokeMallocSpy();
  return status;
}
