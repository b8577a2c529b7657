// Start-up benchmark: runs the shell and the bare window in turn, each from
// a fresh home, and measures
//   - the time from exec to the start page painted (the window's middle
//     shows the white wordmark; sampled from the X server every 5 ms), and
//   - the PSS of the whole process tree (the UI process and its web and
//     network processes, from /proc/<pid>/smaps_rollup) once the page has
//     settled.
// Prints the medians side by side and their ratios.
//
//   startup_compare SHELL BARE [RUNS] [SETTLE_MS]     (needs DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::optional<Window> find_window(Display* dpy, Window root, pid_t pid) {
  Atom net_pid = XInternAtom(dpy, "_NET_WM_PID", True);
  Window r, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable || attrs.width < 400) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (net_pid != None &&
        XGetWindowProperty(dpy, children[i], net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && items == 1) {
      if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// The page has painted when the middle of the window shows both the page's
// dark background and the pure white of the wordmark and heading (the
// toolkit's own light grey before the first paint is neither).
bool painted(Display* dpy, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs)) return false;
  const int cw = attrs.width / 2, ch = attrs.height / 2;
  XImage* image = XGetImage(dpy, w, attrs.width / 4, attrs.height / 4, cw, ch, AllPlanes, ZPixmap);
  if (!image) return false;
  int white = 0, dark = 0;
  for (int y = 0; y < ch; y += 2) {
    for (int x = 0; x < cw; x += 2) {
      const unsigned long p = XGetPixel(image, x, y) & 0xffffff;
      if (p == 0xffffff) ++white;
      else if (p == 0x0b0f1a) ++dark;
    }
  }
  XDestroyImage(image);
  return white >= 20 && dark >= cw * ch / 16;
}

std::vector<pid_t> tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, ppid
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      all.emplace_back(pid, ppid);
    }
    closedir(d);
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (auto [pid, ppid] : all) {
      if (ppid == out[i]) out.push_back(pid);
    }
  }
  return out;
}

long pss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (f >> key) {
    if (key == "Pss:") {
      f >> value >> unit;
      return value;
    }
    std::getline(f, unit);
  }
  return 0;
}

struct Sample {
  double startup_ms = 0;
  double pss_mib = 0;
  int processes = 0;
};

std::optional<Sample> measure(const std::string& program, int index, int settle_ms) {
  char home_template[] = "/tmp/kelvor-bench-XXXXXX";
  const char* home = mkdtemp(home_template);
  if (!home) return std::nullopt;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    std::exit(2);
  }
  const double t0 = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string h(home);
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home, 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<Sample> sample;
  const double deadline = t0 + 60'000;
  std::optional<Window> w;
  while (now_ms() < deadline) {
    if (!w) w = find_window(dpy, DefaultRootWindow(dpy), pid);
    if (w && painted(dpy, *w)) {
      sample = Sample{now_ms() - t0, 0, 0};
      break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    usleep(5000);
  }
  if (sample) {
    usleep(static_cast<useconds_t>(settle_ms) * 1000);
    long total = 0;
    auto pids = tree(pid);
    for (pid_t p : pids) total += pss_kib(p);
    sample->pss_mib = total / 1024.0;
    sample->processes = static_cast<int>(pids.size());
  } else {
    std::fprintf(stderr, "run %d of %s: the start page did not paint\n", index, program.c_str());
  }
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  XCloseDisplay(dpy);
  const std::string cleanup = std::string("rm -rf '") + home + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", home);
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SHELL BARE [RUNS] [SETTLE_MS]\n", argv[0]);
    return 2;
  }
  const std::string programs[2] = {argv[1], argv[2]};
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  const int settle = argc > 4 ? std::max(0, std::atoi(argv[4])) : 3000;
  // Windows come and go while they are looked at; such errors are expected.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::vector<double> time[2], pss[2];
  measure(programs[0], 0, 0);  // warm the file cache for both
  measure(programs[1], 0, 0);
  for (int i = 1; i <= runs; ++i) {
    for (int k = 0; k < 2; ++k) {  // interleaved, alternating which goes first
      const int which = (i % 2) ? k : 1 - k;
      if (auto s = measure(programs[which], i, settle)) {
        time[which].push_back(s->startup_ms);
        pss[which].push_back(s->pss_mib);
        std::printf("run %2d %-6s start-up %7.1f ms  PSS %7.1f MiB  (%d processes)\n", i,
                    which == 0 ? "shell" : "bare", s->startup_ms, s->pss_mib, s->processes);
        std::fflush(stdout);
      }
    }
  }
  if (time[0].empty() || time[1].empty()) return 1;
  const double t_shell = median(time[0]), t_bare = median(time[1]);
  const double m_shell = median(pss[0]), m_bare = median(pss[1]);
  std::printf("\n%-22s %12s %12s %12s\n", "median", "kelvor", "bare", "ratio");
  std::printf("%-22s %12.1f %12.1f %12.3f   (target <= 1.05)\n", "start-up to paint, ms", t_shell, t_bare, t_shell / t_bare);
  std::printf("%-22s %12.1f %12.1f %12.3f   (difference %+.1f MiB, target <= +5)\n", "PSS of the tree, MiB",
              m_shell, m_bare, m_shell / m_bare, m_shell - m_bare);
  return 0;
}
