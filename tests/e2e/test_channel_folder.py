#!/usr/bin/python3
"""The folder of the socket on which the web-process extension asks the shell
about navigations, against a second local user who was there first.

The shell makes the folder (mode 0700, a random name) in the user's runtime
folder, XDG_RUNTIME_DIR, or, when that is not set, in the cache folder GLib
gives instead. A second user (uid 65534, "nobody") who created that folder
first, or a link at its name, could move the shell's folder aside and put a
socket of their own in its place, and so learn the extension's key and answer
its questions. The shell then opens no channel and says so in one line (its
navigations are asked about when they load); in a folder of its own the
channel's folder keeps the other user out."""
import os
import re
import shutil
import socket
import subprocess
import tempfile

import harness

MAIN = (1440, 900)
OTHER = 65534
REFUSED = "[mistlane-desktop] not opening the navigation channel in "

# Run as the other user: argv[1] is what to do, the rest its paths. Exit 0:
# done; 13: refused (EACCES/EPERM); other: unexpected.
AS_OTHER = r"""
import errno, os, socket, sys
what, paths = sys.argv[1], sys.argv[2:]
try:
    if what == "mkdir":
        os.mkdir(paths[0], 0o777)
        os.chmod(paths[0], 0o777)
    elif what == "symlink":
        os.symlink(paths[0], paths[1])
    elif what == "rename":
        os.rename(paths[0], paths[1])
    elif what == "connect":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(paths[0])
except OSError as e:
    sys.exit(13 if e.errno in (errno.EACCES, errno.EPERM) else 1)
"""


def as_other(*args):
    return subprocess.run(["/usr/bin/python3", "-c", AS_OTHER] + list(args), user=OTHER, group=OTHER,
                          extra_groups=[], timeout=30).returncode


def channel_folders(base):
    """The folders the shell made for the channel in `base` (a random name of
    six characters; the engine's own cache folder is named for the program)."""
    return sorted(n for n in os.listdir(base) if re.fullmatch(r"mistlane-[A-Za-z0-9]{6}", n))


class ChannelFolder(harness.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("acting as a second local user needs root (setuid to %d)" % OTHER)
        # A folder both users may enter and create in, as /tmp is.
        self.shared = tempfile.mkdtemp(prefix="mistlane-shared-")
        os.chmod(self.shared, 0o1777)

    def tearDown(self):
        shutil.rmtree(self.shared, ignore_errors=True)

    def started(self, env):
        """Runs the shell with `env` until main shows a page; returns its stderr."""
        with self.session(start="/hostile", env=env, timeout=90) as s:
            s.server.wait_beacon("hostile-page", timeout=30)
            s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            # The channel is opened, or refused, before the first web view.
            return s.stderr()

    def test_a_folder_or_link_the_other_user_made_first_is_not_used(self):
        theirs = os.path.join(self.shared, "run")
        self.assertEqual(as_other("mkdir", theirs), 0)
        link = os.path.join(self.shared, "link")
        self.assertEqual(as_other("symlink", theirs, link), 0)
        cases = [
            ("XDG_RUNTIME_DIR is their folder", {"XDG_RUNTIME_DIR": theirs}),
            ("XDG_RUNTIME_DIR is their link", {"XDG_RUNTIME_DIR": link}),
            ("XDG_RUNTIME_DIR unset, the cache folder is theirs", {"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": theirs}),
            ("XDG_RUNTIME_DIR unset, the cache folder is their link",
             {"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": link}),
        ]
        for name, env in cases:
            with self.subTest(name):
                err = self.started(env)
                made = channel_folders(theirs)
                for folder in made:
                    # What the other user can then do with it.
                    moved = as_other("rename", os.path.join(theirs, folder), os.path.join(theirs, "moved-" + folder))
                    print("%s: the other user moved %s aside: %s" % (name, folder, moved == 0))
                self.assertEqual(made, [], "the shell made its channel's folder in the other user's folder")
                said = [l for l in err.splitlines() if l.startswith(REFUSED)]
                self.assertEqual(len(said), 1, err)
                self.assertIn("belongs to another user", said[0])

    def test_in_a_folder_of_its_own_the_channel_keeps_the_other_user_out(self):
        # The runtime folder as a login makes it, and the cache folder as
        # one usually is (others may enter it).
        run = os.path.join(self.shared, "own-run")
        os.mkdir(run, 0o700)
        cache = os.path.join(self.shared, "own-cache")
        os.mkdir(cache, 0o755)
        cases = [
            ("XDG_RUNTIME_DIR", run, {"XDG_RUNTIME_DIR": run}),
            ("XDG_RUNTIME_DIR unset: the cache folder", cache, {"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": cache}),
        ]
        for name, base, env in cases:
            with self.subTest(name):
                with self.session(start="/hostile", env=env, timeout=90) as s:
                    s.server.wait_beacon("hostile-page", timeout=30)
                    s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
                    made = channel_folders(base)
                    self.assertEqual(len(made), 1, made)
                    folder = os.path.join(base, made[0])
                    st = os.lstat(folder)
                    self.assertEqual((st.st_uid, oct(st.st_mode & 0o7777)), (os.getuid(), oct(0o700)))
                    sock = os.path.join(folder, "navigation")
                    self.assertTrue(os.path.exists(sock))
                    # Even with the base opened to everyone, the other user
                    # can neither reach the socket nor move the folder.
                    os.chmod(base, 0o1777)
                    try:
                        self.assertEqual(as_other("connect", sock), 13)
                        self.assertEqual(as_other("rename", folder, os.path.join(base, "moved")), 13)
                    finally:
                        os.chmod(base, 0o700 if base == run else 0o755)
                    self.assertNotIn(REFUSED, s.stderr())


if __name__ == "__main__":
    harness.main()
