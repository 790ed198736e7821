#!/usr/bin/python3
"""mistlane-desktop-<version>-setup.exe under wine, in a prefix of this
test's own, as a user without administrator rights meets it:

1. the installer's own resources: an x86-64 program with the program's icon
   images and a version block of the product version;
2. a silent install (/S) over an older version (built from the same script
   with another version and payload): the files in
   %LOCALAPPDATA%\\Programs\\Mistlane, the Start-menu shortcut and its target,
   and every value of the current user's Uninstall entry;
3. the installed program starts from where the shortcut points (with the
   stand-in WebView2 runtime registered as the runtime's installer does, as
   no runtime exists here), shows its window and ends with status 0 when main
   is closed;
4. a silent uninstall through the entry's QuietUninstallString removes the
   files, the shortcut and the entry, and leaves the user's profile folder;
5. the interactive install: its finish page says that the WebView2 runtime is
   not included and where to download it (the texts read from the page's
   controls, as a person reads them), and Finish ends the installer;
6. an install into another folder (/D=) replaces the earlier one, and a later
   install without /D= stays in that folder.

Usage: test_installer.py INSTALLER OLDER_INSTALLER PROGRAM LAUNCHER FAKE_RUNTIME HELPER SOURCE_DIR OUT_DIR
"""

import glob
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time
import unittest

import winecase

INSTALLER = OLDER = PROGRAM = LAUNCHER = FAKE = HELPER = SOURCE = OUT = pathlib.Path()
VERSION = "0.2.1"
OLDER_VERSION = "0.2.0"
IDENTIFIER = "app.mistlane.desktop"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + IDENTIFIER
WEBVIEW2_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
# The stand-in runtime's registration, as the Evergreen runtime's installer
# writes it (per machine).
RUNTIME_VERSION = "143.0.3650.58"
EVERGREEN = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
EDGE_UPDATE = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"


def win(p: pathlib.Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


def lnk_target(data: bytes) -> str:
    """The local path a shell link points to (MS-SHLLINK: header, optional
    item id list, link info with its local base path)."""
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise ValueError("the link has no link info")
    info = data[pos:]
    header_size = struct.unpack_from("<I", info, 4)[0]
    base = struct.unpack_from("<I", info, 16)[0]
    if header_size >= 0x24:  # LocalBasePathOffsetUnicode
        unicode_at = struct.unpack_from("<I", info, 28)[0]
        end = unicode_at
        while info[end:end + 2] != b"\0\0":
            end += 2
        return info[unicode_at:end].decode("utf-16-le")
    return info[base:info.index(b"\0", base)].decode("mbcs" if os.name == "nt" else "latin-1")


class installer_under_wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24",
                                     "-nolisten", "tcp"], pass_fds=(write_end,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        if not number.isdigit():
            cls.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        cls.display = int(number)
        cls.prefix = OUT / "wineprefix"
        shutil.rmtree(cls.prefix, ignore_errors=True)
        cls.prefix.mkdir(parents=True)
        # winemenubuilder would copy the Start-menu shortcut into the desktop
        # menus of whoever runs the test; it is switched off.
        cls.env = dict(os.environ, DISPLAY=f":{cls.display}", WINEPREFIX=str(cls.prefix), WINEDEBUG="-all",
                       WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        for name in ("MISTLANE_DESKTOP_URL", "MISTLANE_DESKTOP_DEBUG"):
            cls.env.pop(name, None)
        subprocess.run(["wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        users = [p for p in glob.glob(str(cls.prefix / "drive_c" / "users" / "*" / "AppData" / "Local"))
                 if "/Public/" not in p]
        if len(users) != 1:
            raise RuntimeError(f"expected one user's AppData\\Local in the prefix, found {users}")
        cls.local = pathlib.Path(users[0])
        cls.install_dir = cls.local / "Programs" / "Mistlane"
        cls.profile = cls.local / IDENTIFIER
        cls.shortcut = (cls.local.parent / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                        "Mistlane.lnk")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        cls.xvfb.terminate()
        try:
            cls.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.xvfb.kill()

    def wine(self, *args: str, timeout: float = 300) -> subprocess.CompletedProcess:
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def entry(self) -> dict[str, tuple[str, str]]:
        """The Uninstall entry's values: name -> (type, data); {} when absent."""
        r = self.wine("reg", "query", KEY)
        if r.returncode != 0:
            return {}
        values = {}
        for line in r.stdout.splitlines():
            parts = line.strip().split("    ")
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2])
        return values

    def wait_for(self, what: str, check, timeout: float = 60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.25)
        self.fail(f"timed out waiting for {what}")

    def x(self, *args: str) -> str:
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def tearDown(self):
        # The next case starts with nothing of this one running in the prefix.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def close(self, title: str, how: str) -> int:
        """Closes the visible window titled `title` through the helper
        (winecase.SYSTEM_CLOSE, winecase.OK...); the helper's exit status."""
        return self.wine(str(HELPER), "close", how, title, timeout=120).returncode

    def texts(self, title: str) -> list[str]:
        r = self.wine(str(HELPER), "window-texts", title, timeout=60)
        return r.stdout.splitlines() if r.returncode == 0 else []

    def test_1_installer_carries_the_icon_and_version(self):
        import pefile
        pe = pefile.PE(str(INSTALLER))
        self.assertEqual(pe.FILE_HEADER.Machine, 0x8664)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16,
                          fixed.ProductVersionLS & 0xFFFF), (0, 2, 1, 0))
        strings = {}
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        self.assertEqual(strings.get("ProductName"), "Mistlane")
        self.assertEqual(strings.get("ProductVersion"), VERSION)
        self.assertEqual(strings.get("FileVersion"), VERSION)
        self.assertIn("setup", strings.get("FileDescription", ""))
        # The icon images are the program's own, byte for byte.
        icons = []
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id == 3:  # RT_ICON
                for item in kind.directory.entries:
                    for lang in item.directory.entries:
                        icons.append(pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size))
        ico = (SOURCE / "icons" / "icon.ico").read_bytes()
        count = struct.unpack_from("<H", ico, 4)[0]
        expected = []
        for i in range(count):
            size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
            expected.append(ico[offset:offset + size])
        self.assertEqual(sorted(icons), sorted(expected))

    def test_2_silent_install_over_an_older_version(self):
        r = self.wine(str(OLDER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", OLDER_VERSION))
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), HELPER.read_bytes())
        # The user's profile from running the older version.
        self.profile.mkdir(parents=True, exist_ok=True)
        (self.profile / "Local State").write_text("kept")

        r = self.wine(str(INSTALLER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(sorted(p.name for p in self.install_dir.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), PROGRAM.read_bytes())
        self.assertEqual((self.profile / "Local State").read_text(), "kept")

        self.assertTrue(self.shortcut.exists(), self.shortcut)
        self.assertEqual(sorted(p.name for p in self.shortcut.parent.glob("*.lnk")), ["Mistlane.lnk"])
        target = lnk_target(self.shortcut.read_bytes())
        self.assertEqual(target.lower(), r"c:\users\%s\appdata\local\programs\mistlane\mistlane-desktop.exe"
                         % self.local.parent.parent.name.lower())

        values = self.entry()
        install = "C:" + target[2:].rsplit("\\", 1)[0]
        self.assertEqual(values.get("DisplayName"), ("REG_SZ", "Mistlane"))
        self.assertEqual(values.get("DisplayVersion"), ("REG_SZ", VERSION))
        self.assertEqual(values.get("Publisher"), ("REG_SZ", "Mistlane"))
        self.assertEqual(values.get("DisplayIcon"), ("REG_SZ", f'"{install}\\mistlane-desktop.exe",0'))
        self.assertEqual(values.get("InstallLocation"), ("REG_SZ", install))
        self.assertEqual(values.get("UninstallString"), ("REG_SZ", f'"{install}\\uninstall.exe"'))
        self.assertEqual(values.get("QuietUninstallString"), ("REG_SZ", f'"{install}\\uninstall.exe" /S'))
        self.assertEqual(values.get("NoModify"), ("REG_DWORD", "0x1"))
        self.assertEqual(values.get("NoRepair"), ("REG_DWORD", "0x1"))
        kind, size = values.get("EstimatedSize", ("", "0"))
        self.assertEqual(kind, "REG_DWORD")
        files = sum(p.stat().st_size for p in self.install_dir.iterdir())
        self.assertLessEqual(abs(int(size, 16) - files // 1024), 2, (size, files))

    def test_3_the_installed_program_starts(self):
        # No runtime here: the stand-in runtime's client DLL is put into a
        # version folder and registered per machine, as the runtime's own
        # installer registers it. Nothing is added to the installed folder.
        target = lnk_target(self.shortcut.read_bytes())
        self.assertTrue((self.install_dir / "mistlane-desktop.exe").exists())
        install = OUT / "runtime" / "Application"
        client = install / RUNTIME_VERSION / "EBWebView" / "x64"
        client.mkdir(parents=True, exist_ok=True)
        shutil.copy2(FAKE, client / "EmbeddedBrowserWebView.dll")
        for args in ((rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "pv", "/d", RUNTIME_VERSION),
                     (rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "location", "/d", win(install)),
                     (rf"{EDGE_UPDATE}\ClientState\{EVERGREEN}", "/v", "EBWebView", "/d",
                      win(install / RUNTIME_VERSION))):
            r = self.wine("reg", "add", *args, "/f", timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        log = OUT / "program.log"
        log.unlink(missing_ok=True)
        err = OUT / "program.stderr.txt"
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(log), MISTLANE_FAKE_MAIN_LOAD_MS="1000")
        proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), target], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            def main_alone():
                ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane$").split()
                return ids[0] if len(ids) == 1 and "1440" in self.x("xwininfo", "-id", ids[0]) else None
            self.wait_for("the main window of the installed program", main_alone, 120)
            # Closed as alt+F4 closes it, by message: no keyboard focus needed.
            self.assertEqual(self.close("Mistlane", winecase.SYSTEM_CLOSE), 0)
            out, _ = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertIn("exit=0x00000000", out)
        self.assertEqual(err.read_text(encoding="utf-8"), "")
        created = [line for line in log.read_text(encoding="utf-8").splitlines()
                   if line.startswith("CreateWebViewEnvironmentWithOptionsInternal")]
        self.assertEqual(len(created), 1, created)
        self.assertTrue(created[0].endswith("\\AppData\\Local\\" + IDENTIFIER), created[0])

    def test_4_silent_uninstall_leaves_the_profile(self):
        quiet = self.entry()["QuietUninstallString"][1]
        self.assertTrue(quiet.endswith(" /S"))
        program = quiet[:-3].strip('"')
        # The uninstaller copies itself away and returns at once; what it
        # leaves behind is waited for.
        r = self.wine(program, "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.wait_for("the install folder to go", lambda: not self.install_dir.exists())
        self.wait_for("the Uninstall entry to go", lambda: not self.entry())
        self.assertFalse(self.shortcut.exists())
        self.assertEqual((self.profile / "Local State").read_text(), "kept")
        self.assertTrue((self.local / "Programs").exists())

    def test_5_the_finish_page_names_the_runtime_download(self):
        proc = subprocess.Popen(["wine", str(INSTALLER)], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            # The window's title as wine gives it (NSIS adds a blank after
            # the caption), for finding its controls.
            window = self.wait_for("the installer window",
                                   lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane Setup"), 120)
            window = window.split()[0]
            title = subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True,
                                   text=True, timeout=30).stdout.rstrip("\n")
            self.assertEqual(title.strip(), "Mistlane Setup")
            self.wait_for("the folder page", lambda: any("Programs\\Mistlane" in t for t in self.texts(title)))
            # Install: the default button (id 1, what Return presses), clicked by message.
            self.assertEqual(self.close(title, winecase.OK), 0)
            finish = self.wait_for("the finish page",
                                   lambda: (lambda t: t if any("WebView2" in line for line in t) else None)(
                                       self.texts(title)), 120)
            subprocess.run(["import", "-display", f":{self.display}", "-window", window, str(OUT / "finish.png")],
                           env=self.env, timeout=30)
            text = "\n".join(finish)
            self.assertIn("Mistlane is installed", text)
            self.assertIn("does not include", text)
            self.assertIn(WEBVIEW2_PAGE, text)
            self.assertIn("Download the WebView2 Runtime", text)
            self.assertEqual(self.close(title, winecase.OK), 0)  # Finish
            proc.wait(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertTrue((self.install_dir / "mistlane-desktop.exe").exists())
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", VERSION))

    def test_6_another_folder_is_kept_by_later_installs(self):
        # /D= moves the install: the earlier one (from the finish-page case)
        # is removed by its own uninstaller; a later install without /D= finds
        # the folder in the entry and stays there.
        other = self.prefix / "drive_c" / "Apps" / "Mistlane"
        r = self.wine(str(INSTALLER), "/S", r"/D=C:\Apps\Mistlane")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertFalse(self.install_dir.exists())
        self.assertEqual(sorted(p.name for p in other.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual(self.entry().get("InstallLocation"), ("REG_SZ", r"C:\Apps\Mistlane"))
        self.assertEqual(lnk_target(self.shortcut.read_bytes()).lower(), r"c:\apps\mistlane\mistlane-desktop.exe")

        r = self.wine(str(INSTALLER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertFalse(self.install_dir.exists())
        self.assertEqual(sorted(p.name for p in other.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual(self.entry().get("UninstallString"), ("REG_SZ", r'"C:\Apps\Mistlane\uninstall.exe"'))
        self.assertEqual((self.profile / "Local State").read_text(), "kept")


def main() -> int:
    global INSTALLER, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, SOURCE, OUT
    if len(sys.argv) != 9:
        print(__doc__, file=sys.stderr)
        return 2
    INSTALLER, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, SOURCE, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "xwininfo", "import"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(installer_under_wine)
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
