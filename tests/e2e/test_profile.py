#!/usr/bin/python3
"""The browser profile as a user meets it: kept in the per-user data folder
named by the identifier, so a cookie and stored data of one run are there in
the next; gone when the folder was deleted; the engine's caches in the
per-user cache folder, where the cache an earlier version kept in the profile
moves once; and a data folder that cannot be created stops the shell with its
fatal message."""
import os
import shutil

import harness

MAIN = (1440, 900)
# Entries of about a kilobyte the first run stores last, just before it is
# closed: the engine takes a while to write them.
BULK = 1000


def run_once(test, home, page, name, port=0):
    """One run of the shell on `page`: waits for the page's report and for
    main, closes main as a user does as soon as the page has stored its
    values; returns the report, the profile folder and the fixture server's
    port."""
    with harness.Session(start=page, home=home, name=name, port=port) as s:
        port = s.server.port
        report = s.server.wait_beacon("storage", timeout=20)
        main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
        # Closed as its close button closes it.
        s.close_window(main)
        test.assertEqual(s.wait_exit(timeout=60), 0, s.stderr())
        test.assertTrue(os.path.isdir(s.profile_dir), "no profile folder at " + s.profile_dir)
        return report, s.profile_dir, port


class Profile(harness.TestCase):
    def test_profile_survives_restarts_and_goes_with_its_folder(self):
        home = harness.persistent_home()
        try:
            report, profile, port = run_once(self, home, "/storage?set=first&keys=%d" % BULK, self.id() + ".1")
            self.assertEqual((report["cookie"], report["stored"], report["bulk"]), (None, None, 0))
            self.assertTrue(os.path.isfile(os.path.join(profile, "cookies.sqlite")))

            # The same port: web storage belongs to the origin, port included.
            report, _, _ = run_once(self, home, "/storage?set=second", self.id() + ".2", port)
            with self.subTest("what the first run stored is there in the second"):
                self.assertEqual(report["cookie"], "first")
                self.assertEqual(report["stored"], "first")
            with self.subTest("so are the entries it stored last, right before it was closed"):
                self.assertEqual(report["bulk"], BULK)

            shutil.rmtree(profile)
            report, _, _ = run_once(self, home, "/storage", self.id() + ".3", port)
            with self.subTest("a deleted profile folder takes the profile with it"):
                self.assertEqual((report["cookie"], report["stored"], report["bulk"]), (None, None, 0))
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_what_a_page_stores_right_before_each_close_is_there_in_the_next_run(self):
        # Each run is closed as soon as its page has stored; the engine writes
        # the entries a moment later, and a quit that does not wait for it
        # loses them now and then: several runs in a row make that show.
        home = harness.persistent_home()
        try:
            port, earlier = 0, None
            for run in range(1, 6):
                value = "run%d" % run
                page = "/storage?set=%s&keys=%d" % (value, BULK)
                report, _, port = run_once(self, home, page, "%s.%d" % (self.id(), run), port)
                if earlier is not None:
                    with self.subTest("what run %d stored is there in run %d" % (run - 1, run)):
                        self.assertEqual((report["stored"], report["bulk"]), (earlier, BULK))
                earlier = value
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_the_cache_is_in_the_cache_folder_and_an_old_one_moves_there_once(self):
        home = harness.persistent_home()
        identifier = os.environ.get("MISTLANE_IDENTIFIER", "app.mistlane.desktop")
        profile = os.path.join(home, ".local", "share", identifier)
        cache = os.path.join(home, ".cache", identifier)
        try:
            # The profile as an earlier version left it: its cache inside.
            old = os.path.join(profile, "cache")
            os.makedirs(old)
            with open(os.path.join(old, "entry-of-the-old-cache"), "w") as f:
                f.write("cached")
            report, _, port = run_once(self, home, "/storage?set=first", self.id() + ".1")
            with self.subTest("the old cache moved to the cache folder"):
                self.assertFalse(os.path.exists(old), os.listdir(profile))
                self.assertTrue(os.path.isfile(os.path.join(cache, "entry-of-the-old-cache")))
            with self.subTest("sign-in and storage stay in the profile"):
                self.assertTrue(os.path.isfile(os.path.join(profile, "cookies.sqlite")), os.listdir(profile))
                self.assertFalse([f for f in os.listdir(cache) if f.startswith("cookies")], os.listdir(cache))
                self.assertFalse(os.path.exists(os.path.join(cache, "localstorage")), os.listdir(cache))

            report, _, _ = run_once(self, home, "/storage?set=second", self.id() + ".2", port)
            with self.subTest("the next run keeps it there and still has the sign-in"):
                self.assertEqual(report["cookie"], "first")
                self.assertEqual(report["stored"], "first")
                self.assertFalse(os.path.exists(old), os.listdir(profile))
                self.assertTrue(os.path.isfile(os.path.join(cache, "entry-of-the-old-cache")))
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_data_folder_that_cannot_be_created_is_fatal(self):
        # A data folder below a regular file: creating it fails (not a directory).
        with self.session(start="/index", launch=False) as s:
            blocker = os.path.join(s.home, "not-a-folder")
            with open(blocker, "w") as f:
                f.write("x")
            s.extra_env["XDG_DATA_HOME"] = os.path.join(blocker, "share")
            s.launch()
            status = s.wait_exit(timeout=20)
            self.assertNotEqual(status, 0)
            self.assertIn("Failed to setup app: ", s.stderr())
            self.assertEqual(s.windows(), [])


if __name__ == "__main__":
    harness.main()
