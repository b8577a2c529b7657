#!/usr/bin/env python3
"""The setup program under Wine, end to end.

Usage: setup_test.py CASE, CASE one of install, program, upgrade, uninstall,
running (in the prepared prefix WINEPREFIX, Wine's null graphics driver) or
pages (a prefix of its own with Wine's X11 driver on a virtual display, where
it steps through the pages and leaves screenshots in KELVOR_SCREENSHOTS).

Every wait is on a condition, bounded, and says what it waited for. Each case
starts from a prefix with no trace of Kelvor in it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The bounded, named wait of the end-to-end suite.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from kelvor_e2e.desktop import wait_for  # noqa: E402

ENV = os.environ
PRODUCT = ENV["KELVOR_PRODUCT_NAME"]
VERSION = ENV["KELVOR_VERSION"]
IDENTIFIER = ENV["KELVOR_IDENTIFIER"]
SETUP = ENV["KELVOR_SETUP"]
SETUP_OLDER = ENV["KELVOR_SETUP_OLDER"]
PROBE = ENV["KELVOR_SETUP_PROBE"]
LOADER = Path(ENV["KELVOR_LOADER"])
STAND_IN = Path(ENV["KELVOR_SETUP_STAND_IN"])
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER
EXE = "kelvor-desktop.exe"
WEBVIEW2_CLIENT = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
STATE_TEXT = '{\n  "main": {\n    "width": 1111,\n    "height": 777\n  }\n}'
COOKIES = b"SQLite format 3\0" + b"\1" * 4096


class Failure(Exception):
    pass


failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def wine(*args, timeout=180, env=None):
    """Runs a Windows program to its end; its exit status and output.

    The output goes through a file, not a pipe: a process Wine starts
    alongside may keep a pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out:
        try:
            done = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.DEVNULL, timeout=timeout, env=env)
        except subprocess.TimeoutExpired:
            raise Failure(f"wine {' '.join(map(str, args))} did not end within {timeout} s")
        out.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace")


class Prefix:
    """The Wine prefix as the user's folders and registry."""

    def __init__(self, env=None):
        self.env = env
        self.root = Path(ENV["WINEPREFIX"] if env is None else env["WINEPREFIX"])
        users = [p for p in (self.root / "drive_c" / "users").iterdir()
                 if p.name.lower() != "public"]
        if len(users) != 1:
            raise Failure(f"expected one user folder in {self.root}, found {users}")
        self.user = users[0]
        self.windows_user = "C:\\users\\" + self.user.name
        self.local = self.user / "AppData" / "Local"
        self.install_dir = self.local / "Programs" / PRODUCT
        self.windows_install_dir = self.windows_user + f"\\AppData\\Local\\Programs\\{PRODUCT}"
        self.start_menu_link = (self.user / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                                "Start Menu" / "Programs" / f"{PRODUCT}.lnk")
        self.desktop_link = self.user / "Desktop" / f"{PRODUCT}.lnk"
        self.state_dir = self.user / "AppData" / "Roaming" / IDENTIFIER
        self.state_file = self.state_dir / ".window-state.json"
        # The web engine's profile: login, cookies, cache.
        self.profile_dir = self.local / IDENTIFIER
        self.cookies = self.profile_dir / "EBWebView" / "Default" / "Network" / "Cookies"
        self.custom_dir = self.root / "drive_c" / "Apps" / PRODUCT

    def wine(self, *args, **kwargs):
        return wine(*args, env=self.env, **kwargs)

    def uninstall_entry(self):
        """The values of the uninstall entry, or None when there is none."""
        status, out = self.wine("reg", "query", UNINSTALL_KEY)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if m:
                value = m.group(3)
                values[m.group(1)] = int(value, 16) if m.group(2) == "REG_DWORD" else value
        return values

    def reset(self):
        subprocess.run(["wine", "reg", "delete", UNINSTALL_KEY, "/f"], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        for folder in (self.install_dir, self.custom_dir, self.state_dir, self.profile_dir):
            shutil.rmtree(folder, ignore_errors=True)
        for link in (self.start_menu_link, self.desktop_link):
            link.unlink(missing_ok=True)
        if self.uninstall_entry() is not None:
            raise Failure("could not remove the uninstall entry of an earlier case")

    def write_state(self):
        self.state_dir.mkdir(parents=True, exist_ok=True)
        self.state_file.write_text(STATE_TEXT, encoding="utf-8")

    def state_kept(self):
        return self.state_file.is_file() and self.state_file.read_text("utf-8") == STATE_TEXT

    def write_profile(self):
        self.cookies.parent.mkdir(parents=True, exist_ok=True)
        self.cookies.write_bytes(COOKIES)

    def profile_kept(self):
        return self.cookies.is_file() and self.cookies.read_bytes() == COOKIES

    def silent_install(self, setup=SETUP, *extra):
        status, _ = self.wine(setup, "/S", *extra)
        return status


def same_bytes(a, b):
    return Path(a).is_file() and Path(b).is_file() and Path(a).read_bytes() == Path(b).read_bytes()


def check_installed(prefix, program, version, install_dir, windows_install_dir):
    for name, source in ((EXE, program), ("WebView2Loader.dll", LOADER)):
        check(same_bytes(install_dir / name, source), f"{name} in {install_dir} is {source}")
    check((install_dir / "uninstall.exe").is_file(), "the uninstaller is installed")
    link = prefix.start_menu_link
    target = (windows_install_dir + "\\" + EXE).encode("utf-16-le")
    check(link.is_file() and target in link.read_bytes(),
          f'the Start-menu shortcut "{PRODUCT}" points to the program')
    entry = prefix.uninstall_entry() or {}
    expected = {
        "DisplayName": PRODUCT,
        "DisplayVersion": version,
        "Publisher": PRODUCT,
        "DisplayIcon": f"{windows_install_dir}\\{EXE},0",
        "InstallLocation": windows_install_dir,
        "UninstallString": f'"{windows_install_dir}\\uninstall.exe"',
        "QuietUninstallString": f'"{windows_install_dir}\\uninstall.exe" /S',
    }
    for name, value in expected.items():
        check(entry.get(name) == value, f"uninstall entry {name} = {value!r} (is {entry.get(name)!r})")
    size_kib = sum(p.stat().st_size for p in install_dir.iterdir() if p.is_file()) // 1024
    size = entry.get("EstimatedSize", -1)
    check(size_kib <= size <= size_kib + 8,
          f"uninstall entry EstimatedSize {size} KiB is the size of the program's files ({size_kib} KiB)")


def case_install(prefix):
    prefix.reset()
    check(prefix.silent_install() == 0, "the silent install ends with status 0")
    check_installed(prefix, ENV["KELVOR_PROGRAM"], VERSION, prefix.install_dir,
                    prefix.windows_install_dir)
    check(not prefix.desktop_link.exists(), "no desktop shortcut unless asked for")


def run_program_to_its_message(prefix, program):
    """Starts the installed program with no WebView2 Runtime; its message and exit status."""
    process = subprocess.Popen(["wine", program], env=prefix.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def message():
            status, out = prefix.wine(PROBE, "texts", "WebView2 Runtime", timeout=60)
            return out if status == 0 else None
        text = wait_for(message, 120, "the program's message about the WebView2 Runtime", 0.3)
        status, _ = prefix.wine(PROBE, "click", "WebView2 Runtime", "0", timeout=60)
        check(status == 0, "the message's button can be pressed")
        try:
            return text, process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 60 s of its message being dismissed")
    finally:
        if process.poll() is None:
            prefix.wine("taskkill", "/f", "/im", EXE, timeout=60)
            process.kill()


def case_program(prefix):
    prefix.reset()
    check(prefix.silent_install() == 0, "the silent install ends with status 0")
    text, status = run_program_to_its_message(prefix, prefix.install_dir / EXE)
    print("the program's message:\n" + text)
    check(re.search("[а-яА-Я]", text) is not None, "the message is in Russian")
    check(status == 101, f"the program ends with status 101 (is {status})")


def case_upgrade(prefix):
    prefix.reset()
    # The older build went to a folder of the user's choosing.
    status = prefix.silent_install(SETUP_OLDER, "/D=C:\\Apps\\" + PRODUCT)
    check(status == 0, "the older build installs")
    check(same_bytes(prefix.custom_dir / EXE, STAND_IN), "the older program is installed")
    prefix.write_state()
    prefix.write_profile()
    check(prefix.silent_install() == 0, "the upgrade ends with status 0")
    check_installed(prefix, ENV["KELVOR_PROGRAM"], VERSION, prefix.custom_dir,
                    "C:\\Apps\\" + PRODUCT)
    check(not prefix.install_dir.exists(), "nothing is installed beside the older version")
    check(prefix.state_kept(), "the window-state file is kept as it was")
    check(prefix.profile_kept(), "the web engine's profile is kept as it was")


def case_uninstall(prefix):
    prefix.reset()
    check(prefix.silent_install() == 0, "the silent install ends with status 0")
    prefix.write_state()
    prefix.write_profile()
    # A desktop shortcut from an earlier interactive install, and the web
    # engine's profile that builds before kept beside the program.
    shutil.copyfile(prefix.start_menu_link, prefix.desktop_link)
    old_profile = prefix.install_dir / (EXE + ".WebView2") / "EBWebView" / "Default" / "Cookies"
    old_profile.parent.mkdir(parents=True)
    old_profile.write_bytes(b"\0" * 64)
    # The uninstaller hands over to a copy of itself and returns at once.
    status, _ = prefix.wine(str(prefix.install_dir / "uninstall.exe"), "/S")
    check(status == 0, "the silent uninstall starts")

    def gone():
        return (not prefix.install_dir.exists() and not prefix.start_menu_link.exists() and
                not prefix.desktop_link.exists() and prefix.uninstall_entry() is None)
    try:
        wait_for(gone, 120, "the program folder (with an old profile beside the program), both "
                 "shortcuts and the uninstall entry to be removed", 0.3)
    except AssertionError as failure:
        check(False, str(failure))
    check(prefix.state_kept(), "the window-state file is kept as it was")
    check(prefix.profile_kept(), "the web engine's profile (login, cookies) is kept as it was")


def case_running(prefix):
    prefix.reset()
    check(prefix.silent_install(SETUP_OLDER) == 0, "the older build installs")
    release = Path(tempfile.mkdtemp(dir=prefix.root / "drive_c")) / "release"
    windows_release = "C:\\" + release.parent.name + "\\release"
    holder = subprocess.Popen(["wine", PROBE, "hold", IDENTIFIER + "-sim", windows_release],
                              env=prefix.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    try:
        line = holder.stdout.readline().decode().strip()
        if line != "holding":
            raise Failure(f"the stand-in of a running {PRODUCT} did not take the mutex ({line!r})")
        status = prefix.silent_install()
        check(status == 3, f"the setup gives up while {PRODUCT} runs, status 3 (is {status})")
        check(same_bytes(prefix.install_dir / EXE, STAND_IN), "the running program is not replaced")
        check((prefix.uninstall_entry() or {}).get("DisplayVersion") == "0.0.1",
              "the uninstall entry still names the installed version")
        # Run in place (_?=), the uninstaller's own status shows.
        status, _ = prefix.wine(str(prefix.install_dir / "uninstall.exe"), "/S",
                                "_?=" + prefix.windows_install_dir)
        check(status == 3, f"the uninstaller gives up while {PRODUCT} runs, status 3 (is {status})")
        check((prefix.install_dir / EXE).is_file(), "the running program is not removed")
    finally:
        release.touch()
        try:
            holder.wait(timeout=60)
        except subprocess.TimeoutExpired:
            holder.kill()
        shutil.rmtree(release.parent, ignore_errors=True)
    check(prefix.silent_install() == 0, f"once {PRODUCT} has ended the setup installs")


class Display:
    """Xvfb and a Wine prefix of the X11 driver on it, in a virtual desktop
    (Wine draws the window frames there; there is no window manager)."""

    def __init__(self):
        self.root = Path(ENV["WINEPREFIX"])
        self.shots = Path(ENV["KELVOR_SCREENSHOTS"])
        shutil.rmtree(self.shots, ignore_errors=True)
        self.shots.mkdir(parents=True)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(ENV, DISPLAY=self.display)
        # Wine shows Russian where the C library knows the Russian locale; it
        # is compiled here, as a machine need not have it generated.
        locales = self.root.parent / "locales"
        if not (locales / "ru_RU.UTF-8").is_dir():
            locales.mkdir(exist_ok=True)
            subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                            str(locales / "ru_RU.UTF-8")], check=True, timeout=300)
        self.russian = dict(self.env, LOCPATH=str(locales), LC_ALL="ru_RU.UTF-8")
        self.english = dict(self.env, LC_ALL="C.UTF-8")
        shutil.rmtree(self.root, ignore_errors=True)
        self.root.mkdir(parents=True)
        (self.root / "user.reg").write_text(
            "WINE REGISTRY Version 2\n"
            ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
            "[Software\\\\Wine\\\\Explorer]\n\"Desktop\"=\"Default\"\n\n"
            "[Software\\\\Wine\\\\Explorer\\\\Desktops]\n\"Default\"=\"1024x768\"\n\n"
            "[Software\\\\Wine\\\\WineDbg]\n\"ShowCrashDialog\"=dword:00000000\n")
        status, _ = wine("wineboot", "--init", timeout=300, env=self.russian)
        if status != 0:
            raise Failure(f"wineboot failed in {self.root} (status {status})")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=30)

    def start(self, program, env, *args):
        return subprocess.Popen(["wine", str(program), *args], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def page(self, name, marker, env):
        """Waits for a window showing marker, saves a screenshot; its texts."""
        def shown():
            status, out = wine(PROBE, "texts", marker, timeout=60, env=env)
            return out if status == 0 else None
        texts = wait_for(shown, 120, f'the window "{name}" (showing "{marker}")', 0.3)
        shot = self.shots / f"{len(list(self.shots.iterdir())) + 1:02d}-{name}.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(shot)],
                       check=True, timeout=60, stdin=subprocess.DEVNULL)
        print(f"---- {name} ({shot.name})\n{texts.rstrip()}", flush=True)
        return texts

    def press(self, marker, control, env):
        status, _ = wine(PROBE, "click", marker, str(control), timeout=60, env=env)
        if status != 0:
            raise Failure(f'no control {control} to press in the window showing "{marker}"')

    def gone(self, marker, env, what):
        wait_for(lambda: wine(PROBE, "texts", marker, timeout=60, env=env)[0] == 1, 120, what, 0.3)


IDOK, IDCANCEL, IDRETRY, IDYES, IDNO = 1, 2, 4, 6, 7
VK_SPACE, VK_DOWN = 0x20, 0x28
NEXT = 1  # the setup's Next / Install / Finish button


def case_pages():
    display = Display()
    try:
        ru = display.russian
        prefix = Prefix(ru)
        setup = display.start(SETUP, ru)
        texts = display.page("welcome", "Вас приветствует", ru)
        check(f"Установка {PRODUCT}" in texts, "the setup speaks Russian on a Russian system")
        display.press("Вас приветствует", NEXT, ru)
        texts = display.page("folder", "Programs\\" + PRODUCT, ru)
        check(prefix.windows_install_dir in texts,
              "the folder offered is the user's Programs folder")
        display.press("Programs\\" + PRODUCT, NEXT, ru)
        # The desktop shortcut: the item below the program's, ticked with the space bar.
        status, _ = wine(PROBE, "keys", "Выберите компоненты", "SysTreeView32",
                         str(VK_DOWN), str(VK_SPACE), env=ru)
        check(status == 0, "the components page has its list")
        display.page("components", "Выберите компоненты", ru)
        display.press("Выберите компоненты", NEXT, ru)
        texts = display.page("webview2-missing", "WebView2 Runtime", ru)
        check("Открыть его официальную страницу загрузки?" in texts,
              "with no WebView2 Runtime the setup offers its download page, in Russian")
        display.press("WebView2 Runtime", IDNO, ru)
        display.page("finish", f"Запустить {PRODUCT}", ru)
        display.press(f"Запустить {PRODUCT}", f"Запустить {PRODUCT}", ru)  # not now
        display.press(f"Запустить {PRODUCT}", NEXT, ru)
        check(setup.wait(timeout=120) == 0, "the setup ends with status 0")
        check((prefix.install_dir / EXE).is_file(), "the program is installed")
        check(prefix.desktop_link.is_file(), "the desktop shortcut, as ticked, is there")

        release = prefix.root / "drive_c" / "release-pages"
        holder = subprocess.Popen(["wine", PROBE, "hold", IDENTIFIER + "-sim",
                                   "C:\\" + release.name], env=ru,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            if holder.stdout.readline().decode().strip() != "holding":
                raise Failure(f"the stand-in of a running {PRODUCT} did not take the mutex")
            setup = display.start(SETUP, ru)
            display.page("program-running", "сейчас запущен", ru)
            display.press("сейчас запущен", IDCANCEL, ru)
            check(setup.wait(timeout=120) == 3, "cancelled while the program runs: status 3")
        finally:
            release.touch()
            holder.wait(timeout=60)
            release.unlink()

        display.start(prefix.install_dir / "uninstall.exe", ru)
        display.page("uninstall-confirm", "из компьютера.", ru)
        display.press("из компьютера.", NEXT, ru)
        display.page("uninstall-done", "Удаление завершено", ru)
        display.press("Удаление завершено", NEXT, ru)
        display.gone("Удаление завершено", ru, "the uninstaller to close")
        check(not prefix.install_dir.exists() and not prefix.desktop_link.exists(),
              "the uninstaller removed the program and the desktop shortcut")

        # With a WebView2 Runtime (per user) the setup runs through without its
        # notice: the notice is modal inside the install, the finish page after it.
        en = display.english
        status, _ = wine("reg", "add", "HKCU\\Software\\" + WEBVIEW2_CLIENT, "/v", "pv", "/d",
                         "120.0.2210.91", "/f", env=en)
        check(status == 0, "a WebView2 Runtime is registered for the user")
        setup = display.start(SETUP, en)
        texts = display.page("welcome-english", f"Welcome to {PRODUCT} Setup", en)
        check(f"{PRODUCT} Setup" in texts, "the setup speaks English on any other system")
        display.press(f"Welcome to {PRODUCT} Setup", NEXT, en)
        for name, marker in (("folder-english", "Choose Install Location"),
                             ("components-english", "Choose Components")):
            display.page(name, marker, en)
            display.press(marker, NEXT, en)
        display.page("finish-english", f"Start {PRODUCT}", en)
        display.press(f"Start {PRODUCT}", f"Start {PRODUCT}", en)
        display.press(f"Start {PRODUCT}", NEXT, en)
        check(setup.wait(timeout=120) == 0, "with the Runtime there, the setup ends with status 0")
    finally:
        display.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    case = sys.argv[1]
    cases = {"install": case_install, "program": case_program, "upgrade": case_upgrade,
             "uninstall": case_uninstall, "running": case_running}
    try:
        if case == "pages":
            case_pages()
        elif case in cases:
            cases[case](Prefix())
        else:
            print(f"unknown case {case}\n{__doc__}", file=sys.stderr)
            return 2
    except (Failure, AssertionError) as failure:
        check(False, str(failure))
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
