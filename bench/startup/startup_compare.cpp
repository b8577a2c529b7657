// Start-up benchmark: the shell against a bare WebKitGTK window and against
// Chromium's app mode, all three on the same start page, interleaved.
//
// For every run it measures from the fork of the program
//   - when its window is mapped and when the start page has painted (the
//     window's middle shows the page's dark background and the white of the
//     wordmark and heading; sampled from the X server every 5 ms),
//   - the PSS of every process the run left under this tool once the page
//     has settled (UI, web, network, GPU, zygote processes alike; the tool is
//     a child subreaper, so daemonised helpers are counted too),
//   - for the shell, its own steps (exec -> main, toolkit, web view, load,
//     window shown, web process up, start page committed, ...), which it
//     writes to $KELVOR_STARTUP_TRACE.
// Then it prints medians and ratios, and optionally the time of a second
// start (hand-over to a running first instance, exec to exit).
//
// It runs its own X server (-noreset: a server that resets whenever its
// last client leaves refuses connections for a moment, which is how earlier
// versions lost the display) and starts it again if it dies; a run that
// loses the display is measured again.
//
//   startup_compare --shell PROGRAM --bare PROGRAM [--chromium PROGRAM
//                   --asset-server PROGRAM] [--variant LABEL VAR=VALUE]...
//                   [--bare-variant LABEL VAR=VALUE]...
//                   [--other-shell LABEL PROGRAM]... [--runs N] [--settle MS]
//                   [--second-starts N]
// A variant is the shell (a bare variant the bare window) with one more
// environment variable; another shell is a second build of it (say, before
// a change).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Readings of the monotonic clock can be compared across processes and do not jump when the wall
// clock is set. read_trace relies on that: it subtracts a value from here from the stamps the
// shell writes, so both must use this clock.
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleep_ms(int ms) {
  // nanosleep wants the nanoseconds below one billion, hence the split: 1500 ms becomes 1 s and
  // 500'000'000 ns.
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  // An interrupted nanosleep writes the time still left into ts, so the loop sleeps only the rest
  // and does not start over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Status 2 stands for a usage or set-up error; main returns 1 when the benchmark ran but some
// contender has no sample in some case.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "startup_compare: %s\n", message.c_str());
  std::exit(2);
}

// ---- processes ------------------------------------------------------------------

struct ProcInfo {
  pid_t ppid = 0;
  std::string comm;
};

// A snapshot of /proc, keyed by pid. A process that ends between the directory read and the
// opening of its stat file yields no line and is skipped. If /proc cannot be opened the map is
// empty, which callers cannot tell from "no processes".
std::map<pid_t, ProcInfo> all_processes() {
  std::map<pid_t, ProcInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    // atoi gives 0 for entries such as "self" or "meminfo", so only the numeric folders, the
    // processes, get past the next line.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may itself hold spaces and parentheses, so it runs from
    // the first "(" to the last ")". In "42 (a) b) S 7" the name is "a) b", and the text after the
    // last ") " gives state S and parent 7. Splitting the line at spaces would misread it.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    ProcInfo info;
    rest >> state >> info.ppid;
    info.comm = line.substr(open + 1, close - open - 1);
    out.emplace(pid, info);
  }
  closedir(d);
  return out;
}

// Every descendant of this tool except the infrastructure (X server, asset server).
std::vector<pid_t> run_processes(const std::set<pid_t>& infrastructure) {
  // One snapshot serves the whole walk, so the parent links are not read afresh for each level; a
  // process started after it is found by the next call.
  const auto all = all_processes();
  std::vector<pid_t> out{getpid()};
  // A breadth-first walk in which the list is also the queue: children are appended while the loop
  // runs, and it ends when no entry adds more. It goes by index because push_back may move the
  // elements. An infrastructure process is never appended, so its own children are not found
  // through it either.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& [pid, info] : all) {
      if (info.ppid == out[i] && !infrastructure.count(pid)) out.push_back(pid);
    }
  }
  // The tool itself was only the seed of the walk. Left in, it would be counted in the memory sum
  // and signalled by end_run.
  out.erase(out.begin());
  return out;
}

// PSS divides each shared page among the processes that map it, so the values of a run can be
// added up: 12 KiB shared by three processes count as 4 in each, 12 in total. A process that has
// already gone, or whose file cannot be read, counts as 0.
long pss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key, unit;
  long value = 0;
  while (f >> key) {
    if (key == "Pss:") {
      f >> value;
      return value;
    }
    // Throws away the remainder of a line that is not wanted, so that the next word read is again
    // the first of a line.
    std::getline(f, unit);
  }
  return 0;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts a program and returns at once. `env` is added to the inherited environment and replaces
// variables of the same name, a later entry winning over an earlier one. argv[0] must be a path,
// since execv does not search PATH. A program that cannot be executed still yields a pid; it shows
// later as exit status 127.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, int stdin_fd = -1, int stdout_fd = -1,
            bool quiet = false, const cpu_set_t* cpus = nullptr, const std::string& log = {}) {
  const pid_t pid = fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The child leads a process group whose id is its own pid. end_run signals that group as
    // kill(-leader), which must not reach the tool itself.
    setpgid(0, 0);
    // The core set is put on before the exec, so the program starts under it and the processes it
    // forks inherit it.
    if (cpus) sched_setaffinity(0, sizeof *cpus, cpus);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    if (stdout_fd >= 0) dup2(stdout_fd, 1);
    if (quiet) {
      // Only the error output is redirected. With a log path it goes to a file that is emptied
      // first, from which measure prints the last lines if the program ends early.
      const int null = log.empty() ? open("/dev/null", O_WRONLY) : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null >= 0) dup2(null, 2);
    }
    // This has to follow the dup2 calls: their copies on 0 to 2 stay open while the descriptors
    // they were made from are closed.
    close_range(3, ~0u, 0);  // no pipe of the tool may outlive it in a child
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the exit handlers and the stdio buffers copied from the tool, which a plain exit
    // would run and flush a second time from the child.
    _exit(127);
  }
  return pid;
}

// Ends everything the run left behind: the program's group, then whatever
// else was reparented here, and reaps them all.
void end_run(pid_t leader, const std::set<pid_t>& infrastructure) {
  // A negative pid addresses the whole process group that spawn set up for the leader. Helpers
  // that moved to another group are reached through the process tree below.
  kill(-leader, SIGTERM);
  const double deadline = now_ms() + 10'000;
  for (;;) {
    int status;
    // Ended children must be reaped before the tree is read again: a zombie still has its /proc
    // entry, so run_processes would go on listing it and the loop would not end. Orphaned helpers
    // arrive here as children because main made the tool a subreaper.
    while (true) {
      const pid_t r = waitpid(-1, &status, WNOHANG);
      if (r <= 0) break;
    }
    // The tree is read anew in each round, since a helper may still start others or be reparented
    // while it shuts down. What is left gets SIGTERM every 20 ms, and SIGKILL once ten seconds
    // have passed.
    const auto left = run_processes(infrastructure);
    if (left.empty()) return;
    const bool late = now_ms() > deadline;
    for (pid_t p : left) kill(p, late ? SIGKILL : SIGTERM);
    sleep_ms(20);
  }
}

// ---- the X server ---------------------------------------------------------------

class XServer {
 public:
  ~XServer() { stop(); }

  // Starts Xvfb if there is no connection or the server died; false if it cannot.
  bool ensure() {
    // A healthy server is kept, so measure can call this before each run at little cost. In any
    // other state stop() first drops the old connection and reaps the old process, and a new
    // server with a new connection follows.
    if (conn_ && !xcb_connection_has_error(conn_) && alive()) return true;
    stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    // With -displayfd the server picks a free display number itself and writes it to the pipe.
    // Reading the number therefore also waits for the server to come up, and no fixed display can
    // clash with one in use.
    const std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                        "1600x1000x24", "-nolisten", "tcp", "-noreset"};
    // The fork is done here and not through spawn, because spawn closes all descriptors from 3 up
    // and the server needs the pipe's write end, whose number it was given as an argument.
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    // The tool's copy of the write end must be closed before reading. Otherwise a server that dies
    // without writing would never bring the end of file, and the read would block for good. Now it
    // leaves `number` empty instead.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) {
      std::fprintf(stderr, "startup_compare: Xvfb did not start\n");
      return false;
    }
    display_ = ":" + number;
    conn_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) {
      std::fprintf(stderr, "startup_compare: cannot connect to %s\n", display_.c_str());
      return false;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // The 0 makes the server create the atom if no client has used the name yet, so the id is
    // valid before the first program runs. Atoms belong to one server, so a restarted one is asked
    // again. 11 is the length of the name.
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 11, "_NET_WM_PID"), nullptr);
    net_wm_pid_ = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return true;
  }

  // waitpid gives 0 while the child runs, its pid when it has just ended (and is reaped by this
  // very call), and -1 when it was reaped elsewhere, as end_run may do. Only 0 means alive.
  bool alive() {
    if (pid_ <= 0) return false;
    int status;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  // Closes the connection, then ends and reaps the server. Both fields are reset, so another call
  // does nothing; main calls it at the end and the destructor calls it once more.
  void stop() {
    if (conn_) xcb_disconnect(conn_);
    conn_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  bool lost() { return !conn_ || xcb_connection_has_error(conn_) || !alive(); }
  pid_t pid() const { return pid_; }
  const std::string& display() const { return display_; }

  // A mapped top-level window at least 400 pixels wide whose _NET_WM_PID is
  // one of `pids`.
  std::optional<xcb_window_t> find_window(const std::vector<pid_t>& pids) {
    // xcb hands out replies as malloc'ed memory, so each is held by a unique_ptr that calls free;
    // the many early exits below then release what they hold.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr), &free);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attrs(
          xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, children[i]), nullptr), &free);
      // A window may close between the tree query and this request. Its reply is then null and it
      // is passed over, like one that is not visible.
      if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
          xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, children[i]), nullptr), &free);
      if (!geometry || geometry->width < 400) continue;
      std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> prop(
          xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, children[i], net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1),
                                 nullptr),
          &free);
      // Without the property the length is 0; one 32-bit pid is 4 bytes.
      if (!prop || xcb_get_property_value_length(prop.get()) != 4) continue;
      const auto owner = static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(prop.get())));
      // The owner need not be the program that was started. measure passes the run's whole process
      // tree, so a window opened by a child counts; second_starts passes one pid, so that it gets
      // the window of that very instance.
      if (std::find(pids.begin(), pids.end(), owner) != pids.end()) return children[i];
    }
    return std::nullopt;
  }

  // What the middle of the window shows: the start page once it has both the
  // page's dark background and the pure white of the wordmark and heading
  // (the toolkit's light grey before the first paint is neither), the
  // benchmark's dashboard once it has the dashboard's green and its white.
  enum class Shows { Nothing, StartPage, Dashboard };
  Shows shows(xcb_window_t w) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr), &free);
    if (!geometry) return Shows::Nothing;
    // Half the width and half the height, taken from a quarter in. A window of 1280x820 gives a
    // 640x410 image starting at 320,205, which keeps the edges out of the count.
    const int cw = geometry->width / 2, ch = geometry->height / 2;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(conn_,
                            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(geometry->width / 4),
                                          static_cast<int16_t>(geometry->height / 4), static_cast<uint16_t>(cw),
                                          static_cast<uint16_t>(ch), ~0u),
                            nullptr),
        &free);
    // The loop below reads four bytes per pixel. A missing image, or one with fewer bytes than
    // that, would make it read past the end, so it counts as nothing shown yet.
    if (!image || xcb_get_image_data_length(image.get()) < cw * ch * 4) return Shows::Nothing;
    const uint8_t* data = xcb_get_image_data(image.get());
    int white = 0, dark = 0, green = 0;
    // Backgrounds may be off by up to 2 per channel; white has to match exactly.
    auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    // Looks at every second pixel of every second row, a quarter of the image: 65'600 samples for
    // 640x410. The limit of cw * ch / 16 is 16'400 there, so a background has to fill about a
    // quarter of the samples.
    for (int y = 0; y < ch; y += 2) {
      for (int x = 0; x < cw; x += 2) {
        const uint8_t* p = data + (static_cast<std::size_t>(y) * cw + x) * 4;  // B, G, R, X
        if (p[0] == 0xff && p[1] == 0xff && p[2] == 0xff) ++white;
        else if (near(p[2], 0x0b) && near(p[1], 0x0f) && near(p[0], 0x1a)) ++dark;
        else if (near(p[2], 0x0f) && near(p[1], 0x5a) && near(p[0], 0x32)) ++green;
      }
    }
    // White is tested first: a background painted before its text is not a finished page. The
    // dashboard is tested before the start page, so an image that meets both limits counts as the
    // dashboard.
    if (white < 20) return Shows::Nothing;
    if (green >= cw * ch / 16) return Shows::Dashboard;
    if (dark >= cw * ch / 16) return Shows::StartPage;
    return Shows::Nothing;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
};

// ---- contenders -----------------------------------------------------------------

struct Contender {
  std::string label;
  enum class Kind { Shell, Bare, Chromium } kind;
  std::string program;
  // Applied last, over the environment of the run. Empty for a plain contender; main tells plain
  // ones from variants by this when it picks the base of the ratios and the programs for the
  // second starts.
  Env env;
};

// What one start waits for, on which cores, with what delay of the service.
struct Case {
  enum class Target { StartPage, Dashboard } target;
  std::string cores;        // "2 cores", "all 15 cores"
  // Without a value the program keeps the affinity of the tool.
  std::optional<cpu_set_t> cpus;
  // Used for dashboard cases only; a start page case orders "drop" instead of a delay.
  int delay_ms = 0;
  // For example "dashboard, 2 cores (11,12), delay 50 ms".
  std::string name() const {
    return (target == Target::StartPage ? "start page, " : "dashboard, ") + cores +
           (target == Target::Dashboard ? ", delay " + std::to_string(delay_ms) + " ms" : std::string());
  }
};

// Times count from just before the fork. A time of 0 means the event was not seen.
struct Sample {
  double mapped_ms = 0;
  double painted_ms = 0;
  double start_painted_ms = 0;  // the shell's start page, on the way to the dashboard
  double pss_mib = 0;
  int processes = 0;
  std::map<std::string, double> steps;  // the shell's own trace and the service's log, ms after the fork
};

// main measures a run again after LostDisplay, but gives up on it after Failed.
enum class Outcome { Measured, Failed, LostDisplay };

// "11,12", "11-14", "all": a CPU set, or nothing for every online CPU.
std::optional<std::pair<std::string, std::optional<cpu_set_t>>> parse_cpus(const std::string& text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (text == "all") {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < n; ++i) CPU_SET(static_cast<int>(i), &set);
    return std::make_pair("all " + std::to_string(n) + " cores", std::optional<cpu_set_t>(set));
  }
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    // "11-14" fills both numbers. "12" fills only the first and is read again as the range 12 to
    // 12. A part with no leading number, or an empty one between two commas, rejects the whole
    // list.
    int a = -1, b = -1;
    if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2) {
    } else if (std::sscanf(part.c_str(), "%d", &a) == 1) {
      b = a;
    } else {
      return std::nullopt;
    }
    // CPU_SET has room for CPU_SETSIZE cores only, so the bounds are checked before any bit is
    // set; a reversed range such as "14-11" is refused too.
    if (a < 0 || b < a || b >= CPU_SETSIZE) return std::nullopt;
    for (int i = a; i <= b; ++i) CPU_SET(i, &set);
  }
  if (CPU_COUNT(&set) == 0) return std::nullopt;
  // The number in the label is counted from the set, so a core named twice counts once: "11-14,12"
  // gives "4 cores (11-14,12)".
  return std::make_pair(std::to_string(CPU_COUNT(&set)) + " cores (" + text + ")", std::optional<cpu_set_t>(set));
}

// Wall-clock seconds, used only to line up with the "t" stamps of the service log. Durations are
// taken with now_ms.
double wall_s() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Bench {
  XServer x;
  // Pids that run_processes leaves out. The X server and the asset server have to be in here
  // before a run starts; otherwise their memory would be added to the contender's and end_run
  // would stop them with it.
  std::set<pid_t> infrastructure;
  std::string page_url;       // the start page over loopback, for Chromium
  std::string dashboard_url;  // the service's dashboard, for Chromium and the bare window
  std::string service_control;  // the stand-in's order file
  std::string service_log;      // the stand-in's request log
  std::string chromium_nssdb;   // a certificate store trusting the stand-in's CA, copied into each home
  int settle_ms = 3000;

  // Gives a run an empty profile, so nothing saved by an earlier run speeds it up. mkdtemp writes
  // the final name into its argument, hence the local array. The caller removes the folder.
  std::string fresh_home() {
    char tmpl[] = "/tmp/kelvor-bench-XXXXXX";
    const char* home = mkdtemp(tmpl);
    if (!home) die("cannot create a home folder");
    return home;
  }

  // Keeps the configuration, data, cache and runtime folders inside the one home, which is then
  // removed as a whole. The display is read at the time of the call, so the server must already be
  // up.
  Env home_env(const std::string& home) {
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_RUNTIME_DIR", home},
            {"DISPLAY", x.display()},
            {"NO_AT_BRIDGE", "1"}};
  }

  std::vector<std::string> command(const Contender& c, const Case& k, const std::string& home) {
    const bool dashboard = k.target == Case::Target::Dashboard;
    // The bare window takes a URL only for the dashboard and otherwise loads its built-in start
    // page. The shell gets no argument in either case, while Chromium is always told what to open
    // through --app.
    if (c.kind == Contender::Kind::Bare && dashboard) return {c.program, dashboard_url};
    if (c.kind != Contender::Kind::Chromium) return {c.program};
    return {c.program, "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run", "--no-default-browser-check",
            "--password-store=basic", "--ozone-platform=x11", "--user-data-dir=" + home + "/chromium",
            "--window-size=1280,820", "--app=" + (dashboard ? dashboard_url : page_url)};
  }

  // The start page goes offline at once when only the start page is timed,
  // as it did before the service stood in; otherwise the service answers
  // after the case's delay.
  void order_service(const Case& k) {
    if (service_control.empty()) return;
    // One line, either "drop" or the delay as a number, such as "250". The temporary stream closes
    // at the end of its statement, so the order is written before the program is started.
    const std::string order = k.target == Case::Target::StartPage ? "drop" : std::to_string(k.delay_ms);
    std::ofstream(service_control, std::ios::trunc) << order << "\n";
  }

  static std::map<std::string, double> read_trace(const std::string& path, double t0) {
    std::map<std::string, double> steps;
    std::ifstream f(path);
    std::string name;
    long long ns = 0;
    while (f >> name >> ns) {
      // The trace holds pairs of a name and monotonic nanoseconds. With t0 at 5000 ms, a stamp of
      // 5'250'000'000 becomes 250 ms. Only the first stamp of a name is kept. A contender that
      // writes no trace gets an empty map, as the file does not open.
      const double ms = static_cast<double>(ns) / 1e6 - t0;
      if (!steps.count(name)) steps[name] = ms;
    }
    return steps;
  }

  // When the stand-in got the probe, the dashboard and its style sheet (the
  // first of each since `offset` of its log), ms after the fork.
  void read_service_log(std::streamoff& offset, double wall0, std::map<std::string, double>& steps) {
    if (service_log.empty()) return;
    std::ifstream f(service_log);
    // Skips what earlier runs left in the log, so that "first" means the first of this run.
    f.seekg(offset);
    std::string line;
    const std::pair<const char*, const char*> marks[] = {{"\"path\": \"/favicon.ico\"", "probe arrived"},
                                                          {"\"path\": \"/dashboard\"", "dashboard asked"},
                                                          {"\"path\": \"/static/dashboard.css\"", "style asked"}};
    while (std::getline(f, line)) {
      const auto t = line.find("\"t\": ");
      if (t == std::string::npos) continue;
      // The searched text is five characters long, so the number starts at t + 5. A stamp of
      // 100.25 with wall0 at 100.0 gives 250 ms. A line without the field is ignored.
      const double ms = (std::atof(line.c_str() + t + 5) - wall0) * 1e3;
      for (const auto& [needle, step] : marks) {
        if (line.find(needle) != std::string::npos && !steps.count(step)) steps[step] = ms;
      }
    }
    std::ifstream end(service_log, std::ios::ate);
    offset = end.tellg();
  }

  void give_chromium_the_ca(const std::string& home) {
    if (chromium_nssdb.empty()) return;
    std::filesystem::create_directories(home + "/.pki");
    // Each home gets its own copy, so a run cannot change the store the next one starts from. It
    // has to be in place before Chromium is spawned.
    std::filesystem::copy(chromium_nssdb, home + "/.pki/nssdb", std::filesystem::copy_options::recursive);
  }

  std::pair<Outcome, Sample> measure(const Contender& c, const Case& k, bool settle) {
    if (!x.ensure()) die("no X server");
    const std::string home = fresh_home();
    Env env = home_env(home);
    const std::string trace = home + "/startup-trace";
    if (c.kind == Contender::Kind::Shell) env.emplace_back("KELVOR_STARTUP_TRACE", trace);
    if (c.kind == Contender::Kind::Chromium) give_chromium_the_ca(home);
    // Appended last because spawn sets the variables in order: a variant can override what
    // home_env or the trace setting put in.
    for (const auto& e : c.env) env.push_back(e);
    order_service(k);
    std::streamoff log_offset = 0;
    // The size of the log before the start marks where this run's lines begin.
    if (!service_log.empty()) log_offset = std::ifstream(service_log, std::ios::ate).tellg();
    const bool dashboard = k.target == Case::Target::Dashboard;

    Sample sample;
    Outcome outcome = Outcome::Failed;
    // Both clocks are read right before the fork and form the zero of the sample: t0 for what the
    // tool sees and for the trace, wall0 for the service log. The slower preparations, such as
    // copying the certificate store, are done by then and are not timed.
    const double wall0 = wall_s();
    const double t0 = now_ms();
    const pid_t pid = spawn(command(c, k, home), env, -1, -1, true, k.cpus ? &*k.cpus : nullptr, home + "/stderr");
    std::optional<xcb_window_t> window;
    while (now_ms() < t0 + 60'000) {
      // Asked before any request to the server in this round, so that a dead display is reported
      // as such and not as a page that failed to paint.
      if (x.lost()) {
        outcome = Outcome::LostDisplay;
        break;
      }
      if (!window) {
        // The process tree is read again until a window turns up, because its owner may be started
        // well after the program itself. Once found, the window is kept for the rest of the run.
        window = x.find_window(run_processes(infrastructure));
        if (window) sample.mapped_ms = now_ms() - t0;
      }
      const XServer::Shows shows = window ? x.shows(*window) : XServer::Shows::Nothing;
      // On the way to the dashboard this notes the start page in passing; it stays 0 if no sample
      // caught it.
      if (shows == XServer::Shows::StartPage && !sample.start_painted_ms) sample.start_painted_ms = now_ms() - t0;
      if (shows == (dashboard ? XServer::Shows::Dashboard : XServer::Shows::StartPage)) {
        sample.painted_ms = now_ms() - t0;
        outcome = Outcome::Measured;
        break;
      }
      int status;
      // A program that ends before painting stops the run here instead of using up the 60 seconds.
      // The outcome stays Failed, and the last lines of its error output are printed.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "%s ended with status %d before it painted; its last words:\n", c.label.c_str(), status);
        std::ifstream log(home + "/stderr");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        // The last five lines at most: eight lines start at index 3. The size is compared first
        // because the subtraction is unsigned and would wrap for fewer than five.
        for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) {
          std::fprintf(stderr, "  %s\n", lines[i].c_str());
        }
        break;
      }
      // The pause sets the resolution: a time can be late by these 5 ms plus what reading the
      // process tree or the image takes.
      sleep_ms(5);
    }
    if (outcome == Outcome::Measured) {
      // painted_ms is already taken, so the wait affects only the memory reading and which late
      // steps are caught. Dashboard runs wait a fixed 300 ms whatever settle_ms says; warm-up runs
      // do not wait.
      if (settle) sleep_ms(dashboard ? 300 : settle_ms);
      long total = 0;
      // Memory has to be read while the run is still alive, so this comes before end_run.
      const auto pids = run_processes(infrastructure);
      for (pid_t p : pids) total += pss_kib(p);
      sample.pss_mib = static_cast<double>(total) / 1024.0;
      sample.processes = static_cast<int>(pids.size());
      sample.steps = read_trace(trace, t0);
      if (dashboard) read_service_log(log_offset, wall0, sample.steps);
    }
    // Done for each outcome, so the next run starts with none of this one's processes around. The
    // home goes only afterwards, when they can no longer write to it.
    end_run(pid, infrastructure);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return {outcome, sample};
  }

  // Exec to exit of a later start while a first instance of the same
  // program runs, `count` times for each program, interleaved.
  std::vector<std::vector<double>> second_starts(const std::vector<std::string>& programs, int count) {
    std::vector<std::vector<double>> times(programs.size());
    if (!x.ensure()) die("no X server");
    if (!service_control.empty()) std::ofstream(service_control, std::ios::trunc) << "drop\n";
    std::vector<std::string> homes;
    std::vector<pid_t> firsts;
    bool ready = true;
    // One first instance after another, each once it has painted: windows
    // on top of each other hide what the one below shows.
    for (const auto& program : programs) {
      homes.push_back(fresh_home());
      firsts.push_back(spawn({program}, home_env(homes.back()), -1, -1, true));
      std::optional<xcb_window_t> window;
      const double deadline = now_ms() + 60'000;
      while (now_ms() < deadline && !(window && x.shows(*window) != XServer::Shows::Nothing)) {
        // Looks for the window of this one pid, since the windows of the earlier first instances
        // are still open.
        if (!window) window = x.find_window({firsts.back()});
        sleep_ms(10);
      }
      if (!window) {
        std::fprintf(stderr, "the first instance of %s did not paint; no second starts measured\n", program.c_str());
        ready = false;
      }
    }
    // The programs take turns within each round, so a slow drift of the machine's load falls on
    // them alike.
    for (int i = 0; ready && i < count; ++i) {
      for (std::size_t k = 0; k < programs.size(); ++k) {
        const double t0 = now_ms();
        // Uses the home of its first instance, so that both share the same profile and runtime
        // folder.
        const pid_t later = spawn({programs[k]}, home_env(homes[k]), -1, -1, true);
        int status = 0;
        // The exit itself is awaited, not polled for, so the 5 ms steps of measure do not blur
        // these short times.
        waitpid(later, &status, 0);
        const double ms = now_ms() - t0;
        // An unsuccessful start is reported and left out of the times, so a program can end up
        // with fewer than `count` values.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "second start %d of %s ended with status %d\n", i + 1, programs[k].c_str(), status);
          continue;
        }
        times[k].push_back(ms);
      }
    }
    // Each group is signalled before the first wait, so the instances shut down side by side.
    // end_run waits for everything under the tool, not just for the group it is given.
    for (pid_t first : firsts) kill(-first, SIGTERM);
    for (pid_t first : firsts) end_run(first, infrastructure);
    for (const auto& home : homes) {
      std::error_code ignored;
      std::filesystem::remove_all(home, ignored);
    }
    return times;
  }
};

// Takes a copy, as it sorts. An even count gives the mean of the two middle values: 1, 3, 10, 20
// give 6.5. No values give 0, which the ratio columns treat as missing.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The asset server prints "port N" once it listens; it ends when its input closes.
std::string start_asset_server(const std::string& program, std::set<pid_t>& infrastructure, int& keep_open) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) die("pipe");
  const pid_t pid = spawn({program}, {}, in[0], out[1]);
  // The tool gives up the server's ends of both pipes. If it kept out[1], a server that died early
  // would leave the read below waiting forever.
  close(in[0]);
  close(out[1]);
  // Only the tool may hold this end, because the server ends when its input closes. spawn closes
  // it in its children anyway; the X server is forked without that step and would otherwise keep
  // the pipe open.
  fcntl(in[1], F_SETFD, FD_CLOEXEC);
  keep_open = in[1];
  infrastructure.insert(pid);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  // rfind with position 0 tests the beginning of the line only. "port 8123" passes, and the text
  // from index 5 becomes the port of the URL.
  if (line.rfind("port ", 0) != 0) die("the asset server did not start: " + line);
  return "http://127.0.0.1:" + line.substr(5) + "/index.html";
}

// A certificate store for Chromium that trusts the stand-in's CA.
std::string make_nssdb(const std::string& ca) {
  char tmpl[] = "/tmp/kelvor-bench-nssdb-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) die("cannot create a certificate store");
  const std::string db = std::string("sql:") + dir;
  // The order matters: the first call creates an empty database without a password, the second
  // adds the CA to it, trusted to issue server certificates. Each is waited for before the next
  // begins.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"/usr/bin/certutil", "-d", db, "-N", "--empty-password"},
        std::vector<std::string>{"/usr/bin/certutil", "-d", db, "-A", "-t", "C,,", "-n", "kelvor-bench-ca", "-i", ca}}) {
    int status = 0;
    waitpid(spawn(argv, {}, -1, -1, true), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("certutil failed");
  }
  return dir;
}

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s --shell PROGRAM --bare PROGRAM [--chromium PROGRAM --asset-server PROGRAM]\n"
               "          [--variant LABEL VAR=VALUE]... [--bare-variant LABEL VAR=VALUE]...\n"
               "          [--other-shell LABEL PROGRAM]...\n"
               "          [--runs N] [--settle MS] [--second-starts N]\n"
               "          [--cpus LIST|all]... [--dashboard URL [--delays MS,MS...] [--no-start-page]\n"
               "           --service-control FILE --service-log FILE [--chromium-ca FILE]]\n",
               self);
  std::exit(2);
}

// The one-minute average, printed beside each run so that a result taken on a busy machine can be
// recognised.
std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

std::string cell(double ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f ms", ms);
  return b;
}

std::string times(double r) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f×", r);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Contender> contenders;
  std::string asset_server, chromium_ca;
  int runs = 8, second = 0;
  std::vector<std::pair<std::string, std::optional<cpu_set_t>>> core_sets;
  std::vector<int> delays{0};
  bool start_page = true;
  Bench bench;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves the index past it, so the loop does not see it
    // as an option. An option at the very end has no value and leads to the usage text.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(argv[0]);
      return argv[++i];
    };
    if (a == "--shell") contenders.push_back({"shell", Contender::Kind::Shell, value(), {}});
    else if (a == "--bare") contenders.push_back({"bare", Contender::Kind::Bare, value(), {}});
    else if (a == "--chromium") contenders.push_back({"chromium", Contender::Kind::Chromium, value(), {}});
    else if (a == "--asset-server") asset_server = value();
    else if (a == "--other-shell") {
      const std::string label = value();
      contenders.push_back({label, Contender::Kind::Shell, value(), {}});
    }
    else if (a == "--variant" || a == "--bare-variant") {
      const auto kind = a == "--variant" ? Contender::Kind::Shell : Contender::Kind::Bare;
      const std::string label = value(), assignment = value();
      const auto eq = assignment.find('=');
      // A variant borrows the program of the first contender of its kind, so --shell or --bare has
      // to come before it on the command line. The assignment is split at its first "=", which
      // lets the value contain more of them.
      const auto base = std::find_if(contenders.begin(), contenders.end(),
                                     [kind](const Contender& c) { return c.kind == kind; });
      if (eq == std::string::npos || base == contenders.end()) usage(argv[0]);
      contenders.push_back({label, kind, base->program, {{assignment.substr(0, eq), assignment.substr(eq + 1)}}});
    } else if (a == "--runs") runs = std::max(0, std::atoi(value().c_str()));  // 0: second starts only
    else if (a == "--settle") bench.settle_ms = std::max(0, std::atoi(value().c_str()));
    else if (a == "--second-starts") second = std::max(0, std::atoi(value().c_str()));
    else if (a == "--cpus") {
      auto set = parse_cpus(value());
      if (!set) usage(argv[0]);
      core_sets.push_back(*set);
    } else if (a == "--dashboard") bench.dashboard_url = value();
    else if (a == "--delays") {
      delays.clear();
      std::istringstream in(value());
      std::string d;
      while (std::getline(in, d, ',')) delays.push_back(std::max(0, std::atoi(d.c_str())));
    } else if (a == "--no-start-page") start_page = false;
    else if (a == "--service-control") bench.service_control = value();
    else if (a == "--service-log") bench.service_log = value();
    else if (a == "--chromium-ca") chromium_ca = value();
    else usage(argv[0]);
  }
  // The first contender given must be the shell, and there must be something to compare it with.
  if (contenders.size() < 2 || contenders[0].kind != Contender::Kind::Shell) usage(argv[0]);
  const bool with_chromium = std::any_of(contenders.begin(), contenders.end(),
                                         [](const Contender& c) { return c.kind == Contender::Kind::Chromium; });
  if (with_chromium && asset_server.empty()) usage(argv[0]);
  if (!start_page && bench.dashboard_url.empty()) usage(argv[0]);
  // One entry without a core set, so the loop below still builds cases when no --cpus is given.
  if (core_sets.empty()) core_sets.emplace_back("the tool's cores", std::nullopt);

  std::vector<Case> cases;
  // Each core set gets a start page case and one dashboard case per delay: two sets with delays 0
  // and 200 make six cases, or four with --no-start-page.
  for (const auto& [cores, cpus] : core_sets) {
    if (start_page) cases.push_back({Case::Target::StartPage, cores, cpus, 0});
    if (bench.dashboard_url.empty()) continue;
    for (int d : delays) cases.push_back({Case::Target::Dashboard, cores, cpus, d});
  }

  // A write to a server that has died then returns an error, which the connection keeps and lost()
  // reports, instead of ending the tool by signal.
  signal(SIGPIPE, SIG_IGN);
  // Set before anything is spawned: orphaned helpers then become children of the tool, where
  // run_processes finds them and end_run can reap them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int asset_server_input = -1;
  if (with_chromium) bench.page_url = start_asset_server(asset_server, bench.infrastructure, asset_server_input);
  if (with_chromium && !chromium_ca.empty()) bench.chromium_nssdb = make_nssdb(chromium_ca);
  if (!bench.x.ensure()) die("no X server");
  // Must happen before the first run, as the X server is a child of the tool like any contender.
  bench.infrastructure.insert(bench.x.pid());

  auto measure = [&](const Contender& c, const Case& k, int run, bool settle) -> std::optional<Sample> {
    // Up to three tries, but only a lost display leads to another one; a page that does not paint
    // ends the run at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto [outcome, sample] = bench.measure(c, k, settle);
      if (outcome == Outcome::Measured) return sample;
      if (outcome == Outcome::Failed) {
        std::fprintf(stderr, "run %d of %s (%s): the page did not paint\n", run, c.label.c_str(), k.name().c_str());
        return std::nullopt;
      }
      std::fprintf(stderr, "run %d of %s: lost the X display; starting it again\n", run, c.label.c_str());
      // The old pid is taken out before stop(), which resets it to -1. The new server's pid has to
      // go in before the next try, or end_run would stop that server.
      bench.infrastructure.erase(bench.x.pid());
      bench.x.stop();
      if (!bench.x.ensure()) die("no X server");
      bench.infrastructure.insert(bench.x.pid());
    }
    return std::nullopt;
  };

  const std::size_t n = contenders.size();
  // samples[case][contender]
  std::vector<std::vector<std::vector<Sample>>> samples(cases.size(), std::vector<std::vector<Sample>>(n));
  if (runs > 0) {
    for (const auto& k : cases) {
      // One dashboard case is enough for warming up, so the loop leaves after the first. These
      // runs carry the number 0, do not settle, and their samples are dropped.
      if (k.target == Case::Target::Dashboard) {
        for (const auto& c : contenders) measure(c, k, 0, false);  // warms the file cache for each
        break;
      }
    }
    for (const auto& c : contenders) measure(c, cases.front(), 0, false);
  }
  for (int run = 1; run <= runs; ++run) {
    for (std::size_t q = 0; q < cases.size(); ++q) {
      const std::size_t kc = (q + static_cast<std::size_t>(run)) % cases.size();  // interleaved, rotated
      for (std::size_t j = 0; j < n; ++j) {
        // Shifts the starting contender with each run and each case, so the same one is not always
        // first. With three contenders, run 1 begins 1, 2, 0 for q = 0 and 2, 0, 1 for q = 1. Each
        // still has exactly one turn per case and run.
        const std::size_t which = (j + static_cast<std::size_t>(run) + q) % n;
        const auto s = measure(contenders[which], cases[kc], run, true);
        // A failed run only leaves this case one sample shorter; the medians use what is there.
        if (!s) continue;
        samples[kc][which].push_back(*s);
        std::printf("run %2d %-40s %-10s mapped %7.1f  painted %7.1f ms", run, cases[kc].name().c_str(),
                    contenders[which].label.c_str(), s->mapped_ms, s->painted_ms);
        if (s->start_painted_ms && cases[kc].target == Case::Target::Dashboard) {
          std::printf("  start page %.1f", s->start_painted_ms);
        }
        std::printf("  PSS %6.1f MiB (%2d processes)  load average %s", s->pss_mib, s->processes, load_average().c_str());
        for (const auto& [step, ms] : s->steps) std::printf("  %s %.1f", step.c_str(), ms);
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }

  auto med = [&](std::size_t kc, std::size_t j, auto field) {
    std::vector<double> v;
    for (const auto& s : samples[kc][j]) v.push_back(field(s));
    return median(v);
  };
  auto painted = [](const Sample& s) { return s.painted_ms; };
  auto start_painted = [](const Sample& s) { return s.start_painted_ms; };
  auto pss = [](const Sample& s) { return s.pss_mib; };
  // Finds the contender without extra environment, so a variant never becomes the base of a ratio.
  // The count n stands for "none", and the columns that need it are left out by the `< n` tests.
  auto find = [&](Contender::Kind kind) {
    for (std::size_t j = 0; j < n; ++j) {
      if (contenders[j].kind == kind && contenders[j].env.empty()) return j;
    }
    return n;
  };
  const std::size_t chromium = find(Contender::Kind::Chromium), bare = find(Contender::Kind::Bare);

  if (runs > 0) {
    for (const auto target : {Case::Target::Dashboard, Case::Target::StartPage}) {
      const bool dashboard = target == Case::Target::Dashboard;
      if (std::none_of(cases.begin(), cases.end(), [&](const Case& k) { return k.target == target; })) continue;
      std::printf("\n%s, median of %d interleaved runs\n\n| cores |%s",
                  dashboard ? "exec → dashboard painted" : "exec → start page painted, and PSS once settled", runs,
                  dashboard ? " delay |" : "");
      // The separator row grows along with the heading and needs one piece per column. The data
      // rows further down repeat the same conditions in the same order; a column changed in one
      // place has to be changed in all of them.
      std::string line = "|---|";
      if (dashboard) line += "---|";
      for (std::size_t j = 0; j < n; ++j) {
        std::printf(" %s |", contenders[j].label.c_str());
        line += "---|";
      }
      for (std::size_t j = 0; j < n; ++j) {
        if (contenders[j].kind != Contender::Kind::Shell) continue;
        if (chromium < n) std::printf(" %s ÷ chromium |", contenders[j].label.c_str()), line += "---|";
        if (bare < n) std::printf(" %s ÷ bare |", contenders[j].label.c_str()), line += "---|";
        if (dashboard) std::printf(" %s: its start page |", contenders[j].label.c_str()), line += "---|";
        else if (chromium < n) std::printf(" %s PSS ÷ chromium |", contenders[j].label.c_str()), line += "---|";
      }
      std::printf("\n%s\n", line.c_str());
      for (std::size_t kc = 0; kc < cases.size(); ++kc) {
        const Case& k = cases[kc];
        if (k.target != target) continue;
        std::printf("| %s |", k.cores.c_str());
        if (dashboard) std::printf(" %d ms |", k.delay_ms);
        for (std::size_t j = 0; j < n; ++j) {
          if (dashboard) std::printf(" %s |", cell(med(kc, j, painted)).c_str());
          else std::printf(" %s, %.0f MiB |", cell(med(kc, j, painted)).c_str(), med(kc, j, pss));
        }
        for (std::size_t j = 0; j < n; ++j) {
          if (contenders[j].kind != Contender::Kind::Shell) continue;
          // Divides the shell's median by the other's: 450 ms against 300 ms prints 1.50×, so
          // above 1 the shell is slower or larger. A dash appears if either side has no samples.
          // The string from times() lives until printf has returned, as it belongs to the same
          // expression.
          auto ratio = [&](std::size_t other, auto field) {
            const double d = med(kc, other, field);
            std::printf(" %s |", d > 0 && !samples[kc][j].empty() ? times(med(kc, j, field) / d).c_str() : "–");
          };
          if (chromium < n) ratio(chromium, painted);
          if (bare < n) ratio(bare, painted);
          if (dashboard) std::printf(" %s |", cell(med(kc, j, start_painted)).c_str());
          else if (chromium < n) ratio(chromium, pss);
        }
        std::printf("\n");
      }
    }
    // The shell's own steps, in each case.
    for (std::size_t j = 0; j < n; ++j) {
      if (contenders[j].kind != Contender::Kind::Shell) continue;
      std::printf("\n%s, steps after exec (median ms over the runs that reached each)\n", contenders[j].label.c_str());
      for (std::size_t kc = 0; kc < cases.size(); ++kc) {
        if (samples[kc][j].empty()) continue;
        std::vector<std::pair<double, std::string>> order;
        std::set<std::string> names;
        // Collects the names over all runs first, as a run may lack a step. The median then covers
        // only the runs that have it: three values if three of eight reached it.
        for (const auto& s : samples[kc][j]) {
          for (const auto& [step, ms] : s.steps) names.insert(step);
        }
        for (const auto& step : names) {
          std::vector<double> v;
          for (const auto& s : samples[kc][j]) {
            if (auto it = s.steps.find(step); it != s.steps.end()) v.push_back(it->second);
          }
          order.emplace_back(median(v), step);
        }
        // "(X)" marks the times the tool saw on the X server, as opposed to the steps taken from
        // the trace or the service log.
        order.emplace_back(med(kc, j, [](const Sample& s) { return s.mapped_ms; }), "mapped(X)");
        order.emplace_back(med(kc, j, painted), "painted(X)");
        if (cases[kc].target == Case::Target::Dashboard) order.emplace_back(med(kc, j, start_painted), "start-painted(X)");
        // Pairs sort by time first, so the steps appear in the order of their medians; single runs
        // may have had another order.
        std::sort(order.begin(), order.end());
        std::printf("  %s:", cases[kc].name().c_str());
        for (const auto& [ms, step] : order) std::printf(" %s %.0f", step.c_str(), ms);
        std::printf("\n");
      }
    }
  }

  if (second > 0) {
    std::vector<std::string> programs, labels;
    for (const auto& c : contenders) {
      // Variants are left out because second_starts takes only program paths and could not pass on
      // their variable. A program listed twice is started under its first label only.
      if (c.kind != Contender::Kind::Shell || !c.env.empty()) continue;
      if (std::find(programs.begin(), programs.end(), c.program) != programs.end()) continue;
      programs.push_back(c.program);
      labels.push_back(c.label);
    }
    const auto times = bench.second_starts(programs, second);
    std::printf("\nsecond start, exec to exit with a first instance running (%d interleaved starts each)\n", second);
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // Besides skipping an empty row, this protects the lines below, which dereference the
      // smallest and largest element.
      if (times[k].empty()) continue;
      std::printf("%-12s median %7.1f ms  min %7.1f  max %7.1f  (%zu starts)\n", labels[k].c_str(), median(times[k]),
                  *std::min_element(times[k].begin(), times[k].end()),
                  *std::max_element(times[k].begin(), times[k].end()), times[k].size());
    }
  }
  // Closing the input and stopping the X server must come before the wait loop, which returns only
  // when no child is left and would otherwise block on the asset server.
  if (asset_server_input >= 0) close(asset_server_input);  // the asset server ends
  bench.x.stop();
  while (wait(nullptr) > 0) {
  }
  if (!bench.chromium_nssdb.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(bench.chromium_nssdb, ignored);
  }
  for (const auto& per_case : samples) {
    for (const auto& s : per_case) {
      // With runs requested, one contender without any sample in one case is enough for status 1,
      // so a calling script notices an incomplete table.
      if (runs > 0 && s.empty()) return 1;
    }
  }
  return 0;
}
