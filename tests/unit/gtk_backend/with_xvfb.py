#!/usr/bin/python3
"""Runs a command with DISPLAY set to a private Xvfb, which it ends by PID."""
import os
import select
import subprocess
import sys
import time


def main():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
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
    try:
        if not number.strip():
            print("with_xvfb: Xvfb did not start", file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + number.decode().strip(), NO_AT_BRIDGE="1",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/mistlane-no-bus")
        return subprocess.call(sys.argv[1:], env=env, timeout=240)
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
