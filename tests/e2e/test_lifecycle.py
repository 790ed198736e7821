#!/usr/bin/python3
"""Closing windows as a person does (the window manager's close key, or its
close request): closing main ends the process with status 0; closing the
splash early does not end it, and main is revealed as usual."""
import os
import subprocess
import tempfile
import urllib.parse

import harness

MAIN = (1440, 900)


def close_with_keyboard(s, wid):
    """Closes the window as a person does with openbox's close key: activates
    it, waits until the window manager reports it active, presses Alt+F4, and
    waits for the window to go. A busy machine can drop the key while the
    window is still settling after its activation; a person would press
    again, so the key is pressed again (three times at most) while the window
    is still there. A window that ignores its close never goes."""
    for _ in range(3):
        s.xdotool("windowactivate", "--sync", wid)
        s.wait_for(lambda: s.active_window() == wid, timeout=30, what="window active")
        s.xdotool("key", "alt+F4")
        try:
            s.wait_for(lambda: wid not in s.windows(name=None), timeout=10, what="window closed", interval=0.2)
            return
        except TimeoutError:
            continue
    raise AssertionError("the window was still there after three presses of its close key")


class Lifecycle(harness.TestCase):
    def test_closing_main_ends_the_process_with_status_0(self):
        with self.session(start="/index") as s:
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=20, what="splash closed")
            close_with_keyboard(s, main)
            self.assertEqual(s.wait_exit(timeout=30), 0)
            self.assertEqual(s.stderr(), "")

    def test_closing_the_splash_early_keeps_the_shell(self):
        with self.session(start="/slow?ms=5000") as s:
            splash = s.wait_window(visible=True)
            close_with_keyboard(s, splash)
            # Main is revealed after the splash went: the shell lived on
            # (a wait ends with an error when the shell ends).
            s.server.wait_beacon("slow-load", timeout=20)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            self.assertIsNone(s.proc.poll(), "the shell ended when the splash closed")
            self.assertEqual(s.windows(), [main])
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=30), 0)

    def test_without_a_stderr_the_shell_still_works_and_closes(self):
        # Started with descriptor 2 closed and diagnostics on, main goes to
        # another origin, so an off-origin line is written to nowhere. The
        # shell must not have handed number 2 to its display connection: it
        # still answers the window manager's close.
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False, no_stderr=True) as s:
            s.start = s.url("/navigate?to=" + urllib.parse.quote(s.url("/index", host="localhost"), safe=""))
            s.launch()
            s.server.wait_beacon("index", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            fd2 = os.readlink("/proc/%d/fd/2" % s.pid)
            self.assertEqual(fd2, "/dev/null")
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=30), 0)

    def test_no_display_is_a_fatal_start_up_error(self):
        with tempfile.TemporaryDirectory(prefix="mistlane-e2e-nodisplay-") as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": home}
            r = subprocess.run([harness.shell_binary()], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=30)
        self.assertNotEqual(r.returncode, 0)
        err = r.stderr.decode(errors="replace")
        self.assertIn("error while running the Mistlane desktop shell: cannot open the display", err)


if __name__ == "__main__":
    harness.main()
