# SPDX-License-Identifier: GPL-3.0-or-later
"""A desktop session of a test's own: an Xvfb server with a window manager, and on demand a
session bus with the accessibility bus, torn down with everything the test started in it.

A test that lacks a program it needs prints "SKIP: ..." and exits with SKIP (77), which ctest
reports as skipped.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Servers take the first free display from this number on (TALIVER_TEST_DISPLAY sets another),
# clear of the low numbers that a desktop uses.
FIRST_DISPLAY = int(os.environ.get("TALIVER_TEST_DISPLAY", "60"))
DISPLAYS_TRIED = 20
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PR_SET_CHILD_SUBREAPER = 36
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
"""


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def need(*programs):
    for program in programs:
        if not (shutil.which(program) or os.access(program, os.X_OK)):
            skip(f"{program} is not installed")


def wait_for(condition, what, timeout=20.0):
    """Polls condition until it gives a true value, which is returned; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def _children():
    """The processes whose parent is this one."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid():
            children.append(int(entry))
    return children


class Session:
    """Xvfb and openbox on a free display; the environment for the programs started in it."""

    def __init__(self, accessibility=False):
        need("Xvfb", "openbox", "xprop")
        if accessibility:
            need("dbus-daemon", AT_SPI_BUS_LAUNCHER)
        self.accessibility = accessibility
        self.processes = []
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                     "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
            self.env.pop(name, None)
        self.runtime = tempfile.TemporaryDirectory(prefix="taliver-session-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime.name

    def __enter__(self):
        # What the session's programs start and leave behind (the accessibility bus's own
        # daemons) becomes a child of this process, to be ended with the rest.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        # The last started goes first; each started in a process group of its own, with what
        # it started in turn.
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes.clear()
        for pid in _children():
            try:
                os.kill(pid, signal.SIGTERM)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        self.runtime.cleanup()
        return False

    def start(self, args, **kwargs):
        """Starts a program in the session, in a process group of its own, ended at the end."""
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def run(self, args, **kwargs):
        """Runs a program in the session to its end and returns its standard output."""
        return subprocess.run(args, env=self.env, check=True, timeout=60, capture_output=True,
                              text=True, **kwargs).stdout

    def _start(self):
        for number in range(FIRST_DISPLAY, FIRST_DISPLAY + DISPLAYS_TRIED):
            # The server writes its display number to the pipe once it accepts connections;
            # one whose display is taken ends at once.
            read_end, write_end = os.pipe()
            server = self.start(["Xvfb", f":{number}", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-displayfd", str(write_end)],
                                pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as ready:
                answer = ready.readline().strip()
            if answer == str(number):
                break
            server.wait()
            self.processes.remove(server)
        else:
            skip(f"no free X display from :{FIRST_DISPLAY} on")
        self.env["DISPLAY"] = f":{number}"
        if self.accessibility:
            self._start_buses()
        # A configuration of the session's own: closing a window with Alt+F4 and nothing else.
        config = os.path.join(self.runtime.name, "openbox.xml")
        with open(config, "w", encoding="utf-8") as out:
            out.write(OPENBOX_CONFIG)
        log_path = os.path.join(self.runtime.name, "openbox.log")
        with open(log_path, "w", encoding="utf-8") as log:
            manager = self.start(["openbox", "--config-file", config], stderr=log)

        def said():
            with open(log_path, encoding="utf-8", errors="replace") as log:
                return log.read().strip()

        # The window manager has taken the screen once it names itself on the root window; one
        # that has ended never will, and what it said is the reason.
        def taken():
            if manager.poll() is not None:
                raise AssertionError(f"openbox ended with status {manager.returncode}: {said()}")
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self._root_properties()

        try:
            wait_for(taken, "the window manager")
        except AssertionError as error:
            if manager.poll() is None:
                raise AssertionError(f"{error}; openbox said: {said()}") from None
            raise

    def _root_properties(self):
        return subprocess.run(["xprop", "-root"], env=self.env, capture_output=True,
                              text=True).stdout

    def _start_buses(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            skip("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start([AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
        # Qt speaks to the accessibility bus whether or not it believes a reader is running.
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
