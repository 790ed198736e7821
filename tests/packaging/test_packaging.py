#!/usr/bin/python3
"""Install layout, validators, the Debian package and what it unpacks to.

0. tools/appstream-screenshots takes the AppStream screenshots with the
   built program under Xvfb into the build tree, where the install picks
   them up.
1. `cmake --install` into a temporary DESTDIR: the program, the desktop entry,
   the AppStream metainfo with its screenshots, the hicolor icons and the
   documentation folder (copyright, changelog.gz) land where a desktop and
   Debian look.
2. desktop-file-validate and `appstreamcli validate --no-net` report nothing.
3. cpack builds the .deb; dpkg-deb shows its fields, files and dependencies;
   lintian reports no error and finds the program hardened.
4. `dpkg -x` unpacks the .deb into a temporary root (nothing is installed on
   the machine); the unpacked program is started under Xvfb on a loopback
   page, its windows carry the desktop entry's WM class, its web process maps
   the unpacked extension, and under headless weston (Wayland) its windows'
   app id is the unpacked desktop entry's name.
"""

import argparse
import configparser
import gzip
import re
import http.server
import os
import select
import shutil
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

ARGS = None
SCREENSHOTS = None  # the folder tools/appstream-screenshots wrote to


def setUpModule():
    global SCREENSHOTS
    # Where cmake/packaging.cmake installs the screenshots from; taken afresh
    # so that the package holds what this build's program shows.
    SCREENSHOTS = os.path.join(ARGS.build_dir, "packaging", "screenshots")
    shutil.rmtree(SCREENSHOTS, ignore_errors=True)
    run([os.path.join(ARGS.source_dir, "tools", "appstream-screenshots"),
         os.path.join(ARGS.build_dir, "src", "mistlane-desktop"), SCREENSHOTS], timeout=300)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


EXTENSION = "lib/mistlane-desktop/web-extensions/libmistlane-navigation.so"


def descendants(pid):
    """The process ids below `pid` (children, their children, ...)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as f:
                    stat = f.read()
            except OSError:
                continue
            # The fields after the command name, which is in parentheses.
            parents[int(entry)] = int(stat[stat.rfind(")") + 2:].split()[1])
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, parent in parents.items() if parent == p]
        found += kids
        todo += kids
    return found


def serve_page():
    """A loopback server of one small page, on a free port, in a thread of
    its own; the caller shuts it down."""
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = b"<!doctype html><title>t</title><p>installed</p>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = socketserver.TCPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_xvfb():
    """Starts a private Xvfb and returns it with its display name. An Xvfb
    that ends before it names its display (the number it picked was taken by
    another server starting at the same moment) is started again, up to
    three times; then this fails with what Xvfb wrote."""
    errors = []
    for _ in range(3):
        r, w = os.pipe()
        err = tempfile.TemporaryFile()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=err)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([r], [], [], 0.5)[0]:
                chunk = os.read(r, 16)
                if not chunk:
                    break  # Xvfb closed its end: it has ended
                number += chunk
        os.close(r)
        if number.strip().isdigit():
            err.close()
            return xvfb, ":" + number.decode().strip()
        xvfb.kill()
        xvfb.wait()
        err.seek(0)
        errors.append(err.read().decode(errors="replace")[-1000:])
        err.close()
    raise AssertionError("Xvfb did not start:\n" + "\n---\n".join(errors))


def extension_mapped_by_web_process(exe):
    """Starts `exe` under a private Xvfb on a loopback page and returns the
    path of the navigation extension as its web process has it mapped; fails
    with the program's stderr when no web process of it maps the extension
    within 60 s."""
    home = tempfile.mkdtemp(prefix="mistlane-home-")

    server = serve_page()
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home,
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=home,
               MISTLANE_DESKTOP_URL="http://127.0.0.1:%d/" % server.server_address[1])
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    log = os.path.join(home, "stderr.txt")
    with open(log, "wb") as err:
        shell = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and shell.poll() is None:
            for pid in descendants(shell.pid):
                try:
                    with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as f:
                        for line in f:
                            if line.rstrip().endswith("/libmistlane-navigation.so"):
                                return line.split()[-1]
                except OSError:
                    continue
            time.sleep(0.3)
        with open(log, encoding="utf-8", errors="replace") as f:
            raise AssertionError("no web process of %s mapped the extension (%s); its stderr:\n%s" % (
                exe, "still running" if shell.poll() is None else "exited with %s" % shell.returncode,
                f.read()[-2000:]))
    finally:
        shell.kill()
        shell.wait()
        xvfb.kill()
        xvfb.wait()
        server.shutdown()
        server.server_close()
        shutil.rmtree(home, ignore_errors=True)


class InstallLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mistlane-install-")
        env = dict(os.environ, DESTDIR=cls.tmp)
        run(["cmake", "--install", ARGS.build_dir, "--prefix", "/usr"], env=env)
        cls.root = os.path.join(cls.tmp, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_program_is_installed_executable(self):
        exe = os.path.join(self.root, "bin", "mistlane-desktop")
        self.assertTrue(os.path.isfile(exe))
        self.assertTrue(os.access(exe, os.X_OK))

    def test_web_extension_is_installed_where_the_program_finds_it(self):
        # Found relative to the program: the staged tree works like /usr.
        module = os.path.join(self.root, EXTENSION)
        self.assertTrue(os.path.isfile(module))
        mapped = extension_mapped_by_web_process(os.path.join(self.root, "bin", "mistlane-desktop"))
        self.assertEqual(mapped, os.path.realpath(module))

    def test_desktop_entry(self):
        path = os.path.join(self.root, "share", "applications", ARGS.identifier + ".desktop")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path)
        de = entry["Desktop Entry"]
        self.assertEqual(de["Name"], "Mistlane")
        self.assertEqual(de["Exec"], "mistlane-desktop")  # no %u: the shell takes no arguments
        self.assertEqual(de["Icon"], ARGS.identifier)
        self.assertEqual(de["StartupWMClass"], "Mistlane")
        self.assertTrue(de["Categories"].endswith(";"))
        out = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stdout.strip() + out.stderr.strip(), "")

    def test_metainfo_validates(self):
        path = os.path.join(self.root, "share", "metainfo", ARGS.identifier + ".metainfo.xml")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<id>%s</id>" % ARGS.identifier, text)
        self.assertIn('<release version="%s"' % ARGS.version, text)
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % ARGS.identifier, text)
        out = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", path],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        # Pedantic hints are allowed to exist; errors and warnings are not.
        for line in out.stdout.splitlines():
            self.assertFalse(line.startswith(("E:", "W:")), line)

    def test_metainfo_screenshots_are_shipped(self):
        # Every image the metainfo names is shipped under the same file name,
        # at the size it declares, and the default screenshot is one of them.
        path = os.path.join(self.root, "share", "metainfo", ARGS.identifier + ".metainfo.xml")
        shots = ET.parse(path).getroot().find("screenshots")
        self.assertIsNotNone(shots, "the metainfo names no screenshots")
        images = shots.findall("screenshot/image")
        self.assertTrue(images)
        self.assertEqual([s.get("type") for s in shots.findall("screenshot")].count("default"), 1)
        for image in images:
            with self.subTest(image=image.text):
                self.assertRegex(image.text, r"^https://[^/]+/.*/%s/[^/]+\.png$" % re.escape(ARGS.version))
                shipped = os.path.join(self.root, "share", "mistlane-desktop", "screenshots",
                                       image.text.rsplit("/", 1)[1])
                self.assertEqual(png_size(shipped), (int(image.get("width")), int(image.get("height"))))
                self.assertEqual(os.listdir(os.path.dirname(shipped)), ["main.png"])

    def test_copyright_is_machine_readable(self):
        path = os.path.join(self.root, "share", "doc", "mistlane-desktop", "copyright")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        paragraphs = [p for p in re.split(r"\n\s*\n", text.strip())]
        header = paragraphs[0]
        self.assertTrue(header.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"), header)
        files, licenses = {}, {}
        for p in paragraphs[1:]:
            fields = dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", p, re.M))
            if "Files" in fields:
                files[fields["Files"]] = fields["License"]
            else:
                name = fields["License"]
                body = p.split("\n", 1)[1] if "\n" in p else ""
                # Each line of a license text starts with a space.
                for line in body.split("\n"):
                    self.assertTrue(line.startswith(" "), "%s: %r" % (name, line))
                licenses[name] = body
        # The tree's own license covers every file not named otherwise, and
        # the Unicode data compiled into the program keeps its license.
        self.assertEqual(files.get("*"), "LicenseRef-proprietary")
        self.assertEqual(files.get("url/src/idna_data.cpp url/src/idna_data.hpp tests/fixtures/url/nfc_cases.txt"),
                         "Unicode-3.0")
        for name in set(files.values()):
            with self.subTest(license=name):
                self.assertIn(name, licenses, "no text for the license %s" % name)
                self.assertGreater(len(licenses[name]), 100, licenses[name])
        self.assertIn("Copyright \u00a9 1991-2025 Unicode, Inc.", licenses["Unicode-3.0"])
        self.assertIn("Neither the name of the copyright holder", licenses["BSD-3-Clause"])
        for source in files:
            for pattern in source.split():
                if pattern != "*":
                    self.assertTrue(os.path.exists(os.path.join(ARGS.source_dir, pattern)), pattern)

    def test_changelog_is_compressed_and_names_this_version(self):
        path = os.path.join(self.root, "share", "doc", "mistlane-desktop", "changelog.gz")
        with open(path, "rb") as f:
            head = f.read(10)
        # gzip -9n: no file name (FLG bit 3 clear), no time, best compression.
        self.assertEqual(head[:3], b"\x1f\x8b\x08")
        self.assertEqual(head[3] & 0x08, 0, "the header carries a file name")
        self.assertEqual(head[4:8], b"\0\0\0\0", "the header carries a time")
        self.assertEqual(head[8], 2, "not compressed with -9")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            text = f.read()
        plain = os.path.join(self.tmp, "changelog")
        with open(plain, "w", encoding="utf-8") as f:
            f.write(text)
        parsed = run(["dpkg-parsechangelog", "-l", plain, "-S", "Version"]).stdout.strip()
        self.assertEqual(parsed, ARGS.version)
        self.assertEqual(run(["dpkg-parsechangelog", "-l", plain, "-S", "Source"]).stdout.strip(),
                         "mistlane-desktop")

    def test_hicolor_icons_at_every_size(self):
        for size in (16, 24, 32, 48, 64, 128, 256):
            with self.subTest(size=size):
                path = os.path.join(self.root, "share", "icons", "hicolor",
                                    "%dx%d" % (size, size), "apps", ARGS.identifier + ".png")
                self.assertEqual(png_size(path), (size, size))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="mistlane-deb-")
        run(["cpack", "-G", "DEB", "-B", cls.out, "--config",
             os.path.join(ARGS.build_dir, "CPackConfig.cmake")], cwd=ARGS.build_dir)
        debs = [f for f in os.listdir(cls.out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def fields(self):
        info = run(["dpkg-deb", "--field", self.deb]).stdout
        fields = {}
        for line in info.splitlines():
            if line and not line.startswith(" ") and ":" in line:
                k, v = line.split(":", 1)
                fields[k] = v.strip()
        return fields

    def test_control_fields(self):
        f = self.fields()
        self.assertEqual(f["Package"], "mistlane-desktop")
        self.assertEqual(f["Version"], ARGS.version)
        self.assertEqual(f["Architecture"], run(["dpkg", "--print-architecture"]).stdout.strip())
        self.assertIn("desktop@mistlane.app", f["Maintainer"])
        # The synopsis, then the extended text with one space before each
        # line (two spaces would make a line shown verbatim).
        text = run(["dpkg-deb", "--field", self.deb, "Description"]).stdout.rstrip("\n")
        lines = text.split("\n")
        self.assertEqual(lines[0], "Mistlane desktop shell")
        self.assertGreater(len(lines), 1, text)
        for line in lines[1:]:
            self.assertRegex(line, r"^ \S", text)
        self.assertNotIn("Mistlane desktop shell", "\n".join(lines[1:]), "the synopsis is repeated")
        # Computed from the program's shared libraries by dpkg-shlibdeps.
        self.assertIn("libwebkit2gtk-4.1-0", f["Depends"])
        self.assertIn("libgtk-3-0", f["Depends"])

    def test_contents(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout
        for path in ("./usr/bin/mistlane-desktop", "./usr/" + EXTENSION,
                     "./usr/share/applications/%s.desktop" % ARGS.identifier,
                     "./usr/share/metainfo/%s.metainfo.xml" % ARGS.identifier,
                     "./usr/share/icons/hicolor/256x256/apps/%s.png" % ARGS.identifier,
                     "./usr/share/doc/mistlane-desktop/copyright",
                     "./usr/share/doc/mistlane-desktop/changelog.gz",
                     "./usr/share/man/man1/mistlane-desktop.1.gz",
                     "./usr/share/mistlane-desktop/screenshots/main.png"):
            self.assertIn(path, listing)

    def test_lintian_reports_no_error(self):
        out = subprocess.run(["lintian", "--info", "--display-info", "--tag-display-limit", "0", self.deb],
                             capture_output=True, text=True)
        tags = [line for line in out.stdout.splitlines() if re.match(r"^[EWIPXON]: ", line)]
        errors = [t for t in tags if t.startswith("E: ")]
        self.assertEqual(errors, [], out.stdout + out.stderr)
        # lintian ends with 2 when it could not check the package at all.
        self.assertIn(out.returncode, (0, 1), out.stdout + out.stderr)
        self.assertTrue(tags, "lintian said nothing; was the package checked?\n" + out.stdout + out.stderr)
        # Full RELRO everywhere; fortified functions where the build
        # optimises (glibc fortifies only then).
        self.assertFalse([t for t in tags if " no-manual-page " in t or "manpage" in t], tags)
        hardening = [t for t in tags if " hardening-" in t]
        self.assertFalse([t for t in hardening if "relro" in t or "bindnow" in t], hardening)
        if ARGS.build_type in ("Release", "RelWithDebInfo", "MinSizeRel"):
            self.assertEqual(hardening, [])
        else:
            self.assertEqual([t for t in hardening if "hardening-no-fortify-functions" not in t], [])

    def test_program_has_full_relro(self):
        # What lintian's hardening tags rest on, read from the program
        # itself: a GNU_RELRO segment and BIND_NOW (or the NOW flag).
        for binary in ("src/mistlane-desktop", "src/web-extensions/libmistlane-navigation.so"):
            with self.subTest(binary=binary):
                path = os.path.join(ARGS.build_dir, binary)
                segments = run(["readelf", "--wide", "--program-headers", path]).stdout
                dynamic = run(["readelf", "--wide", "--dynamic", path]).stdout
                self.assertIn("GNU_RELRO", segments)
                self.assertRegex(dynamic, r"\(BIND_NOW\)|\(FLAGS\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b")

    def test_unpacked_program_runs_with_wm_class_and_app_id(self):
        # The package unpacked into a temporary root, as dpkg would lay it
        # out under /, without installing anything on this machine.
        root = tempfile.mkdtemp(prefix="mistlane-root-")
        try:
            run(["dpkg", "-x", self.deb, root])
            exe = os.path.join(root, "usr", "bin", "mistlane-desktop")
            self.assertTrue(os.access(exe, os.X_OK))
            self.check_windows_carry_wm_class(exe)
            self.assertEqual(extension_mapped_by_web_process(exe),
                             os.path.realpath(os.path.join(root, "usr", EXTENSION)))
            self.check_wayland_app_id_names_the_entry(exe, os.path.join(root, "usr", "share", "applications"))
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def check_wayland_app_id_names_the_entry(self, exe, applications):
        # Under Wayland the desktop finds a window's icon and name through
        # its app id, which must be the packaged desktop entry's file name.
        sys.path.insert(0, os.path.join(ARGS.source_dir, "tests", "e2e"))
        import harness
        def runs_the_program(name):
            with open(os.path.join(applications, name), encoding="utf-8", errors="replace") as f:
                return "\nExec=mistlane-desktop\n" in f.read()
        entries = [f for f in os.listdir(applications) if f.endswith(".desktop") and runs_the_program(f)]
        self.assertEqual(entries, [ARGS.identifier + ".desktop"])
        saved = os.environ.get("MISTLANE_DESKTOP_BIN")
        os.environ["MISTLANE_DESKTOP_BIN"] = exe
        try:
            with harness.Session(start="/index", wayland=True, name="installed-wayland") as s:
                ids = {w.app_id for w in s.wait_wl_windows(1, timeout=60)}
        finally:
            if saved is None:
                os.environ.pop("MISTLANE_DESKTOP_BIN")
            else:
                os.environ["MISTLANE_DESKTOP_BIN"] = saved
        self.assertEqual(ids, {entries[0][:-len(".desktop")]})

    def check_windows_carry_wm_class(self, exe):
        home = tempfile.mkdtemp(prefix="mistlane-home-")

        server = serve_page()
        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, HOME=home,
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   MISTLANE_DESKTOP_URL="http://127.0.0.1:%d/" % server.server_address[1])
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        shell = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Reads the class of every visible window of the program; the
            # splash may close between the search and the query, so keep
            # looking until some window's class has been read.
            seen, classes = False, []
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not classes:
                out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.pid)],
                                     env=env, capture_output=True, text=True)
                for wid in out.stdout.split():
                    seen = True
                    prop = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], env=env,
                                          capture_output=True, text=True)
                    if prop.returncode == 0 and "WM_CLASS(STRING)" in prop.stdout:
                        classes.append(prop.stdout)
                time.sleep(0.3)
            self.assertTrue(seen, "no window of the installed program appeared")
            self.assertTrue(classes, "no window's class could be read")
            for cls in classes:
                # WM_CLASS(STRING) = "<instance>", "<class>": the class is the
                # entry's StartupWMClass, and the instance is the program name,
                # which GTK also gives Wayland as the app_id, so it is the
                # desktop entry's own name.
                self.assertIn('= "%s", "Mistlane"' % ARGS.identifier, cls, cls)
        finally:
            shell.kill()
            shell.wait()
            xvfb.kill()
            xvfb.wait()
            server.shutdown()
            server.server_close()
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--build-dir", required=True)
    p.add_argument("--source-dir", required=True)
    p.add_argument("--identifier", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--build-type", default="")
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
