"""A headless Wayland desktop for a scenario: sway, run as an unprivileged
user (it refuses root), its socket handed to the run's runtime folder, and
the tools that look at it and type into it (swaymsg, grim, wtype)."""

import glob
import json
import os
import pwd
import time

from .desktop import Tools

SCREEN = (1600, 1000)
APP_ID = "ru.kelvor.desktop"

# Floating, as on a desktop where windows keep their size; no borders, so
# that the window's rectangle is the shell's own. A launcher's token brings a
# window forward.
CONFIG = """output HEADLESS-1 resolution {w}x{h}
default_border none
default_floating_border none
focus_on_window_activation focus
for_window [app_id="{app}"] floating enable
""".format(w=SCREEN[0], h=SCREEN[1], app=APP_ID)


# Every key the scenarios press, letters included.
KEYMAP = ["Shift_L", "F10", "F11", "Right", "Left", "Down", "Up", "Return", "Escape", "plus", "minus", "0"] + \
    list("abcdefghijklmnopqrstuvwxyz")


class Sway(Tools):
    def __init__(self, procs, rundir, env, token_helper):
        user = pwd.getpwnam("nobody")
        runtime = "/tmp/sway-runtime"
        home = os.path.join(rundir, "sway-home")
        for d in (runtime, home):
            os.makedirs(d, mode=0o700, exist_ok=True)
            os.chown(d, user.pw_uid, user.pw_gid)
        config = os.path.join(rundir, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG)
        sway_env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        log = open(os.path.join(rundir, "sway.log"), "w")
        procs.start(["sway", "-c", config], env=sway_env, stdout=log, stderr=log,
                    user=user.pw_uid, group=user.pw_gid, extra_groups=[])
        end = time.monotonic() + 15
        while not (glob.glob(runtime + "/wayland-[0-9]") and glob.glob(runtime + "/sway-ipc.*.sock")):
            if time.monotonic() > end:
                raise RuntimeError("sway did not start (see sway.log)")
            time.sleep(0.05)
        socket = sorted(glob.glob(runtime + "/wayland-[0-9]"))[0]
        # The run's programs meet the compositor in their own runtime folder.
        os.link(socket, os.path.join(env["XDG_RUNTIME_DIR"], os.path.basename(socket)))
        env["WAYLAND_DISPLAY"] = os.path.basename(socket)
        Tools.__init__(self, env)
        self.ipc = glob.glob(runtime + "/sway-ipc.*.sock")[0]
        self.token_helper = token_helper

    def msg(self, *args):
        out = json.loads(self.run("swaymsg", "-s", self.ipc, "-r", *args) or "null")
        if isinstance(out, list) and out and isinstance(out[0], dict) and out[0].get("success") is False:
            raise AssertionError("swaymsg %s: %s" % (" ".join(args), out[0].get("error")))
        return out

    def views(self):
        """Every window: sway's nodes that carry a pid."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("pid"):
                found.append(dict(node, workspace=workspace))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)
        walk(self.msg("-t", "get_tree"), None)
        return found

    def windows_of(self, pid):
        return [v for v in self.views() if v["pid"] == pid]

    def focused(self):
        return next((v for v in self.views() if v.get("focused")), None)

    def to(self, view, command):
        self.msg("[con_id=%d] %s" % (view["id"], command))

    def key(self, *keys):
        """Presses the keys in turn, a "mod+mod+key" chord for modifiers, into
        the focused window. Each key is held a moment (a press and its release
        in one instant is no key to GTK), and a menu that a key opens has the
        time to take the keyboard."""
        # Each wtype brings a keymap of the keys it names, in their order, and
        # GTK matches accelerators and menu keys by the keycodes of the keymap
        # it saw first: every run names the same keys first (released, which
        # does nothing), so that every keymap is that one.
        args = []
        for k in KEYMAP:
            args += ["-p", k]
        # A Shift alone first: the first key after the keymap arrives may be lost.
        args += ["-P", "Shift_L", "-s", "60", "-p", "Shift_L", "-s", "150"]
        for k in keys:
            *mods, name = k.split("+")
            assert name in KEYMAP, "%s is not in the keymap" % name
            for m in mods:
                args += ["-M", m]
            args += ["-P", name, "-s", "60", "-p", name]
            for m in reversed(mods):
                args += ["-m", m]
            args += ["-s", "250"]
        self.run("wtype", *args)

    def token(self):
        """A fresh activation token, as a launcher gets for what it starts."""
        return self.run(self.token_helper).strip()

    def screenshot(self, path):
        self.run("grim", path, check=False, timeout=30)
        return path
