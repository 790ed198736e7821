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

# Seconds without change before a folder counts as settled. A pause, not an
# event: nothing tells that no further file (a copy, a stray partial file, a
# broken download's leftover) is coming. The engine reports the end of a
# download to the shell alone, which shows and writes nothing for it, and
# downloads run side by side, so a later download that the test could wait
# for says nothing about an earlier one.
SETTLE = 2.0


def attachment(name, body):
    return "/env/attachment?" + urllib.parse.urlencode({"name": name, "body": body})


class Downloads(harness.TestCase):
    def run_plan(self, name, steps, expect_files, pre=None, prepare=None, inspect=None):
        """Runs the download page with `steps`; returns (session facts, the
        download folder's files as {name: text}, files anywhere else under
        the session's temporary folder that were not there before).
        `prepare(downloads, home)` runs once the folder exists; what
        `inspect(downloads, home)` returns, once the folder has settled, is
        facts["inspected"]."""
        with self.session(name=self.id() + "." + name, launch=False) as s:
            downloads = os.path.join(s.home, "Fetched Files")  # not the default ~/Downloads
            with open(os.path.join(s.home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched Files"\n')
            os.makedirs(downloads)
            for fname, text in (pre or {}).items():
                with open(os.path.join(downloads, fname), "w") as f:
                    f.write(text)
            if prepare:
                prepare(downloads, s.home)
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
            try:
                files = s.wait_for(lambda: settled(downloads, expect_files), timeout=90,
                                   what="%d finished files in the download folder" % expect_files)
            except TimeoutError as e:
                # Say what the folder held, so a missing, extra or partial
                # file can be told apart.
                raise AssertionError("%s; the folder holds %r" % (e, sorted(os.listdir(downloads)))) from e
            facts = {
                "windows": len(s.windows(name=None)),
                "stderr": s.stderr(),
                "pages": [b["data"]["href"] for b in s.server.beacons("downloads-page")],
                "inspected": inspect(downloads, s.home) if inspect else None,
            }
            s.screenshot("after-downloads")
            others = sorted(set(walk(s._tmp)) - before - {os.path.join(downloads, f) for f in files}
                            - set(walk(s.profile_dir)) - set(walk(os.path.join(s.home, ".cache")))
                            - set(walk(s.artifacts)) - set(walk(s.runtime_dir)))
            return facts, files, others

    def test_downloads_land_in_the_download_folder_under_their_names(self):
        # Every way a page starts a download, one after the other from one
        # page in one run: each lands under its name, a name already taken
        # (by the user's file, then by the first of two) is numbered.
        rows = [
            # name, step, saved as, text
            ("attachment link", {"link": attachment("summary.txt", "first report")}, "summary.txt", "first report"),
            ("download attribute", {"link": "/env/note.txt", "download": "kept-note.txt"}, "kept-note.txt",
             "a note to keep\n"),
            ("navigation to an attachment", {"navigate": attachment("invoice.csv", "a,b\n1,2\n")}, "invoice.csv",
             "a,b\n1,2\n"),
            ("type without a viewer", {"navigate": "/env/binary?body=raw%20bytes"}, "binary", "raw bytes"),
            ("a file already there", {"link": attachment("report.txt", "second")}, "report (1).txt", "second"),
            ("same name twice", {"link": attachment("report.txt", "third")}, "report (2).txt", "third"),
        ]
        pre = {"report.txt": "the user's own"}
        expected = dict(pre, **{saved: text for _, _, saved, text in rows})
        facts, files, others = self.run_plan("ways", [step for _, step, _, _ in rows], len(expected), pre)
        for name, _, saved, text in rows:
            with self.subTest(name):
                self.assertEqual(files.get(saved), text, files)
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

    def test_a_hostile_page_cannot_replace_a_file_by_colliding_names(self):
        """The engine writes "<name>.wkdownload" first, replacing such a file
        and keeping (and replacing) a "~" backup of it; a symbolic link of the
        chosen name would be written through. None of that may reach a file
        that is there already, in the folder or outside it."""
        user = {"notes.wkdownload": "the user's notes draft", "notes.wkdownload~": "the user's notes backup",
                "c.txt~": "the user's backup of c"}
        outside = {}

        def prepare(downloads, home):
            for link, target in (("a.txt", "outside-a.txt"), ("d.txt.wkdownload", "outside-d.txt")):
                path = os.path.join(home, target)
                with open(path, "w") as f:
                    f.write("outside the folder: " + target)
                outside[path] = os.stat(path)
                os.symlink(path, os.path.join(downloads, link))
            # A dangling link: following it would create a file outside.
            os.symlink(os.path.join(home, "created-outside.txt"), os.path.join(downloads, "e.txt"))

        def inspect(downloads, home):
            out = {}
            for path, st in outside.items():
                now = os.stat(path)
                with open(path) as f:
                    out[path] = ((st.st_ino, st.st_size, st.st_mtime_ns), (now.st_ino, now.st_size, now.st_mtime_ns),
                                 f.read())
            dangling_target = os.path.join(home, "created-outside.txt")
            out[dangling_target] = (False, os.path.lexists(dangling_target), "outside the folder: created-outside.txt")
            return out

        steps = [{"link": attachment(n, "page %d" % i)}
                 for i, n in enumerate(["notes", "a.txt", "b.txt.wkdownload", "b.txt", "c.txt", "d.txt", "e.txt"])]
        # The page's seven, the user's three files and the three links.
        facts, files, others = self.run_plan("collisions", steps, 13, pre=user, prepare=prepare, inspect=inspect)
        facts["dangling"] = [p for p in facts["inspected"] if p.endswith("created-outside.txt")][0]
        by_body = {text: fname for fname, text in files.items()}
        with self.subTest("every file that was there is unchanged"):
            for fname, text in user.items():
                self.assertEqual(files.get(fname), text, fname)
            for path, (before, after, text) in facts["inspected"].items():
                self.assertEqual(after, before, path)
                self.assertEqual(text, "outside the folder: " + os.path.basename(path))
            self.assertEqual(files.get("e.txt"), "link to " + facts["dangling"])
        with self.subTest("every download was saved beside them"):
            self.assertEqual(by_body.get("page 0"), "notes (1)")
            self.assertEqual(by_body.get("page 1"), "a (1).txt")
            self.assertEqual(by_body.get("page 4"), "c (1).txt")
            self.assertEqual(by_body.get("page 5"), "d (1).txt")
            self.assertEqual(by_body.get("page 6"), "e (1).txt")
            # The page's own set-up: whichever of the two is decided first
            # keeps its name, the other is numbered.
            self.assertIn((by_body.get("page 2"), by_body.get("page 3")),
                          [("b.txt.wkdownload", "b (1).txt"), ("b.txt (1).wkdownload", "b.txt")])
        self.assertEqual(others, [], "files written outside the download folder")
        self.assertNotIn("[mistlane-desktop]", facts["stderr"])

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
    of them an engine's partial file, and nothing has changed for SETTLE s.
    A symbolic link's text is "link to <target>"."""
    def snapshot():
        out = {}
        for n in sorted(os.listdir(folder)):
            if os.path.islink(os.path.join(folder, n)):
                # Named, never read through (it may point anywhere, or nowhere).
                out[n] = "link to " + os.readlink(os.path.join(folder, n))
                continue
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
