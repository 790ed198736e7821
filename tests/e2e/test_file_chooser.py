#!/usr/bin/python3
"""The engine's file chooser as a person uses it: a click on a file input
opens "Select File" for main; a path typed into it and Enter choose that file
(the page receives it) and leave nothing on stderr."""
import os

import harness

MAIN = (1440, 900)


class FileChooser(harness.TestCase):
    def test_a_typed_path_and_enter_choose_the_file_without_a_complaint(self):
        # The chooser keeps its own settings in GSettings; without a session
        # bus dconf could not store them and would say so on stderr, which a
        # desktop never sees: they are kept in memory here.
        with self.session(start="/file-input", env={"GSETTINGS_BACKEND": "memory"}) as s:
            page = s.server.wait_beacon("file-input-page", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            chosen = os.path.join(s.home, "chosen-by-path.txt")
            with open(chosen, "w") as f:
                f.write("chosen\n")

            x, y = page["centre"]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            chooser = s.wait_for(lambda: [w for w in s.windows(name="Select File", visible=True)],
                                 timeout=15, what="the file chooser")[0]
            s.xdotool("windowactivate", "--sync", chooser)
            s.wait_for(lambda: s.active_window() == chooser, timeout=5, what="the chooser active")
            # A "/" opens the chooser's location entry; the rest of the path
            # goes in after it, then Enter.
            s.xdotool("type", "--delay", "20", chosen)
            s.screenshot("path-typed")
            # Enter chooses the typed path once the chooser has read the
            # folder; one that came before is pressed again (three at most).
            report = None
            for _ in range(3):
                s.xdotool("key", "Return")
                try:
                    report = s.server.wait_beacon("file-input", timeout=5)
                    break
                except TimeoutError:
                    if not s.windows(name="Select File", visible=True):
                        raise
            self.assertIsNotNone(report, "Enter did not choose the typed path")
            self.assertEqual(report["names"], [os.path.basename(chosen)])
            s.wait_for(lambda: not s.windows(name="Select File", visible=True), timeout=10,
                       what="the chooser closed")
            # What GTK would write a moment after the chooser went: main is
            # used once more, so any complaint of the closing is out first.
            s.xdotool("mousemove", "--window", main, x + 400, y, "click", 1)
            s.wait_for(lambda: s.active_window() == main, timeout=5, what="main active again")
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
