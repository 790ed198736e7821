#!/usr/bin/python3
"""Runs a command with DISPLAY set to a private Xvfb, which it ends by PID.

with_xvfb.py [--wm] command...: --wm also starts openbox on the display
(maximising, iconifying and frames need a window manager) and waits until it
manages the screen. The command sees the screen's size in
MISTLANE_XVFB_SCREEN ("1280x1024")."""
import os
import select
import subprocess
import sys
import time

SCREEN = (1280, 1024)


def wm_running(env):
    """True once a window manager has announced itself on the root window."""
    try:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                             text=True, timeout=5).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False
    return "window id" in out


def main():
    argv = sys.argv[1:]
    want_wm = bool(argv) and argv[0] == "--wm"
    if want_wm:
        argv = argv[1:]
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline and xvfb.poll() is None:
        if select.select([r], [], [], 0.5)[0]:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
    os.close(r)
    wm = None
    try:
        if not number.strip():
            print("with_xvfb: Xvfb did not start", file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + number.decode().strip(), NO_AT_BRIDGE="1",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/mistlane-no-bus",
                   MISTLANE_XVFB_SCREEN="%dx%d" % SCREEN)
        if want_wm:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 15
            while not wm_running(env):
                if time.monotonic() > deadline or wm.poll() is not None:
                    print("with_xvfb: openbox did not start", file=sys.stderr)
                    return 1
                time.sleep(0.1)
        return subprocess.call(argv, env=env, timeout=240)
    finally:
        if wm is not None:
            wm.terminate()
            try:
                wm.wait(timeout=5)
            except subprocess.TimeoutExpired:
                wm.kill()
                wm.wait()
        xvfb.terminate()
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
