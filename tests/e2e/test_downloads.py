#!/usr/bin/python3
"""Downloads as the user meets them: a page's download lands in the user's
download folder (XDG_DOWNLOAD_DIR of a private user-dirs.dirs) under its
proposed name, with no window or dialog of any kind; a second download of the
same name is saved beside the first instead of replacing it; a proposed name
that points elsewhere ("../../evil.sh", "/etc/passwd") stays a plain name
inside the folder; a download that breaks off leaves nothing behind."""
import json
import os
import sys
import time
import urllib.parse

import harness

sys.path.insert(0, os.path.join(harness.FIXTURES, "env"))
import routes  # noqa: E402  (tests/fixtures/env/routes.py)

routes.install()

SETTLE = 2.0  # seconds without change before a folder counts as settled


def attachment(name, body):
    return "/env/attachment?" + urllib.parse.urlencode({"name": name, "body": body})


class Downloads(harness.TestCase):
    def run_plan(self, name, steps, expect_files, pre=None):
        """Runs the download page with `steps`; returns (session facts, the
        download folder's files as {name: text}, files anywhere else under
        the session's temporary folder that were not there before)."""
        with self.session(name=self.id() + "." + name, launch=False) as s:
            downloads = os.path.join(s.home, "Fetched Files")  # not the default ~/Downloads
            with open(os.path.join(s.home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched Files"\n')
            os.makedirs(downloads)
            for fname, text in (pre or {}).items():
                with open(os.path.join(downloads, fname), "w") as f:
                    f.write(text)
            before = set(walk(s._tmp))
            plan = [dict(step) for step in steps]
            for step in plan:
                for key in ("link", "frame", "navigate"):
                    if key in step:
                        step[key] = s.url(step[key])
            s.start = "/env/downloads.html?" + urllib.parse.urlencode({"plan": json.dumps(plan)})
            s.launch()
            s.server.wait_beacon("downloads-page", timeout=30)
            s.server.wait_beacon("downloads-step", timeout=30, count=len(plan))
            files = s.wait_for(lambda: settled(downloads, expect_files), timeout=30,
                               what="%d finished files in the download folder" % expect_files)
            facts = {
                "windows": len(s.windows(name=None)),
                "stderr": s.stderr(),
                "pages": [b["data"]["href"] for b in s.server.beacons("downloads-page")],
            }
            s.screenshot("after-downloads")
            others = sorted(set(walk(s._tmp)) - before - {os.path.join(downloads, f) for f in files}
                            - set(walk(s.profile_dir)) - set(walk(os.path.join(s.home, ".cache")))
                            - set(walk(s.artifacts)) - set(walk(s.runtime_dir)))
            return facts, files, others

    def test_downloads_land_in_the_download_folder_under_their_names(self):
        rows = [
            # name, steps, files already there, expected folder afterwards
            ("attachment link", [{"link": attachment("report.txt", "first report")}], {},
             {"report.txt": "first report"}),
            ("download attribute", [{"link": "/env/note.txt", "download": "kept-note.txt"}], {},
             {"kept-note.txt": "a note to keep\n"}),
            ("navigation to an attachment", [{"navigate": attachment("invoice.csv", "a,b\n1,2\n")}], {},
             {"invoice.csv": "a,b\n1,2\n"}),
            ("type without a viewer", [{"navigate": "/env/binary?body=raw%20bytes"}], {},
             {"binary": "raw bytes"}),
            ("same name twice, and a file already there",
             [{"link": attachment("report.txt", "second")}, {"link": attachment("report.txt", "third")}],
             {"report.txt": "the user's own"},
             {"report.txt": "the user's own", "report (1).txt": "second", "report (2).txt": "third"}),
        ]
        for name, steps, pre, expected in rows:
            with self.subTest(name):
                facts, files, others = self.run_plan(name.replace(" ", "-"), steps, len(expected), pre)
                self.assertEqual(files, expected)
                self.assertEqual(others, [], "files written outside the download folder")
                # The shell's two windows only: no download window or dialog.
                self.assertLessEqual(facts["windows"], 2, facts)
                self.assertNotIn("[mistlane-desktop]", facts["stderr"])
                # The page stayed where it was (a download is not a navigation).
                self.assertEqual(len(facts["pages"]), 1, facts["pages"])

    def test_a_proposed_name_never_chooses_the_folder(self):
        rows = [
            ("parent folders", "../../evil.sh", "evil.sh"),
            ("absolute path", "/etc/passwd", "passwd"),
            ("backslashes", "..\\..\\win.bat", "win.bat"),
            ("dots only", "..", "download"),
            ("hidden name", ".bashrc", "bashrc"),
        ]
        steps = [{"link": attachment(proposed, "hostile %d" % i)} for i, (_, proposed, _) in enumerate(rows)]
        facts, files, others = self.run_plan("hostile", steps, len(rows))
        self.assertEqual(others, [], "files written outside the download folder")
        by_body = {text: fname for fname, text in files.items()}
        for i, (name, proposed, saved) in enumerate(rows):
            with self.subTest(name):
                got = by_body.get("hostile %d" % i)
                self.assertIsNotNone(got, "%r was not saved: %r" % (proposed, files))
                # The engine may tidy the name itself; either way one plain,
                # visible name inside the folder.
                self.assertNotIn("/", got)
                self.assertFalse(got.startswith("."), got)
                self.assertEqual(got, saved)

    def test_a_broken_download_leaves_nothing(self):
        facts, files, others = self.run_plan(
            "broken", [{"link": "/env/broken?body=partial"}, {"link": attachment("after.txt", "intact")}], 1)
        self.assertEqual(files, {"after.txt": "intact"})
        self.assertEqual(others, [])
        self.assertNotIn("[mistlane-desktop]", facts["stderr"])


def walk(root):
    if not os.path.isdir(root):
        return []
    out = []
    for d, _, names in os.walk(root):
        out.extend(os.path.join(d, n) for n in names)
    return out


def settled(folder, count):
    """The folder's files as {name: text} once it holds `count` files, none
    of them an engine's partial file, and nothing has changed for SETTLE s."""
    def snapshot():
        out = {}
        for n in sorted(os.listdir(folder)):
            with open(os.path.join(folder, n), encoding="utf-8", errors="replace") as f:
                out[n] = f.read()
        return out
    first = snapshot()
    if len(first) < count:
        return None
    time.sleep(SETTLE)
    second = snapshot()
    return second if second == first and len(second) == count else None


if __name__ == "__main__":
    harness.main()
