#!/usr/bin/python3
"""mistlane-desktop-<version>-setup.exe under wine, in a prefix of this
test's own, as a user without administrator rights meets it:

1. the installer's own resources: an x86-64 program with the program's icon
   images and a version block of the product version;
2. while the installed older version runs (the older payload is the wine
   helper, holding a window): a silent install ends with exit code 3 and
   changes nothing; interactively the installer asks to close Mistlane, Cancel
   ends it with 3 and nothing changed, Retry after the program was closed
   installs;
3. a silent install (/S) over an older version (built from the same script
   with another version and payload): the files in
   %LOCALAPPDATA%\\Programs\\Mistlane, the Start-menu shortcut, its target and
   its AppUserModelID, and every value of the current user's Uninstall entry;
4. the installed program starts from where the shortcut points (with the
   stand-in WebView2 runtime registered as the runtime's installer does, as
   no runtime exists here), shows its window and ends with status 0 when main
   is closed;
5. while the installed program runs, the silent and the interactive uninstall
   refuse (exit code 3) and remove nothing; closed, the entry's
   QuietUninstallString, run as a deployment tool runs it, has removed the
   program, the shortcut and the entry when it returns, then its own file and
   the folder, and leaves the user's profile folder;
6. the interactive install: its finish page says that the WebView2 runtime is
   not included and where to download it (the texts read from the page's
   controls, as a person reads them), and Finish with "Run Mistlane" checked
   starts the installed program;
7. an install into another folder (/D=, also in quotes) replaces the earlier
   one, and a later install without /D= stays in that folder.

Usage: test_installer.py INSTALLER OLDER_INSTALLER PROGRAM LAUNCHER FAKE_RUNTIME HELPER SOURCE_DIR OUT_DIR GROUP
(GROUP: one of GROUPS, the cases run in OUT_DIR, which holds that run's own
prefix, on a display of its own, so that the groups can run side by side)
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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import winecase  # noqa: E402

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


def lnk_blocks(data: bytes) -> dict[int, bytes]:
    """The extra data blocks of a shell link (MS-SHLLINK 2.5): signature ->
    the block's data after its size and signature."""
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # HasLinkInfo
        pos += struct.unpack_from("<I", data, pos)[0]
    unit = 2 if flags & 0x80 else 1  # IsUnicode
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):  # name, relative path, working dir, arguments, icon
        if flags & bit:
            pos += 2 + unit * struct.unpack_from("<H", data, pos)[0]
    blocks = {}
    while True:
        size = struct.unpack_from("<I", data, pos)[0]
        if size < 4:
            if pos + 4 != len(data):
                raise ValueError(f"{len(data) - pos - 4} bytes after the terminal block")
            return blocks
        if size < 8 or pos + size > len(data):
            raise ValueError(f"a block of {size} bytes at {pos}")
        blocks[struct.unpack_from("<I", data, pos + 4)[0]] = data[pos + 8:pos + size]
        pos += size


def lnk_app_user_model_id(data: bytes) -> str | None:
    """System.AppUserModel.ID from a link's property store block (MS-PROPSTORE
    serialized storages, format {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, id 5)."""
    store = lnk_blocks(data).get(0xA0000009)
    if store is None:
        return None
    fmtid = bytes.fromhex("55284c9f799f394ba8d0e1d42de1d5f3")
    pos = 0
    while True:
        size = struct.unpack_from("<I", store, pos)[0]
        if size == 0:
            return None
        if store[pos + 4:pos + 8] != b"1SPS":
            raise ValueError("not a serialized property storage")
        if store[pos + 8:pos + 24] == fmtid:
            at = pos + 24
            while at < pos + size:
                value_size = struct.unpack_from("<I", store, at)[0]
                if value_size == 0:
                    break
                pid, kind = struct.unpack_from("<I", store, at + 4)[0], struct.unpack_from("<H", store, at + 9)[0]
                if pid == 5:
                    if kind != 0x1F:  # VT_LPWSTR
                        raise ValueError(f"AppUserModelID of type {kind:#x}")
                    chars = struct.unpack_from("<I", store, at + 13)[0]
                    text = store[at + 17:at + 17 + 2 * chars].decode("utf-16-le")
                    if not text.endswith("\0") or at + 17 + 2 * chars > at + value_size:
                        raise ValueError("the AppUserModelID string is cut")
                    return text[:-1]
                at += value_size
        pos += size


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
        out = winecase.reg_query(self.env, KEY)
        if out is None:
            return {}
        values = {}
        for line in out.splitlines():
            parts = line.strip().split("    ")
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2])
        return values

    def wait_for(self, what: str, check, timeout: float = 180.0):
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

    def texts(self, title: str) -> list[str]:
        r = self.wine(str(HELPER), "window-texts", title, timeout=60)
        return r.stdout.splitlines() if r.returncode == 0 else []

    def helper(self, *args: str) -> bool:
        return self.wine(str(HELPER), *args, timeout=300).returncode == 0

    def state(self) -> tuple:
        """What an install consists of: the files of the folder, the
        shortcut, the Uninstall entry."""
        files = {p.name: p.read_bytes() for p in self.install_dir.iterdir()} if self.install_dir.exists() else {}
        shortcut = self.shortcut.read_bytes() if self.shortcut.exists() else None
        return files, shortcut, self.entry()

    def run_line(self, line: str) -> int:
        """Runs a command line exactly as written (as a deployment tool runs
        an Uninstall entry's command); its exit code."""
        r = self.wine(str(HELPER), "run-line", line)
        self.assertTrue(r.stdout.startswith("exit="), r.stdout + r.stderr[-2000:])
        return int(r.stdout.strip()[5:])

    def start_interactive(self, program: str, *args: str, env=None) -> subprocess.Popen:
        return subprocess.Popen(["wine", program, *args], env=env or self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def end(self, proc: subprocess.Popen):
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    def test_2_nothing_changes_while_the_older_version_runs(self):
        r = self.wine(str(OLDER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", OLDER_VERSION))
        # The older payload is the helper: run from the install, it holds a
        # window, and its file is in use as a running program's is.
        held = subprocess.Popen(["wine", str(self.install_dir / "mistlane-desktop.exe"), "hold", "Mistlane 0.2.0"],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for("the older version's window",
                          lambda: self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane 0.2.0$"), 120)
            before = self.state()
            self.assertEqual(before[0]["mistlane-desktop.exe"], HELPER.read_bytes())

            r = self.wine(str(INSTALLER), "/S")
            self.assertEqual(r.returncode, 3, r.stderr[-2000:])
            self.assertEqual(self.state(), before)

            # Interactively: Install, the request to close Mistlane, Cancel.
            setup = self.start_interactive(str(INSTALLER))
            try:
                self.wait_for("the folder page", lambda: self.helper("press", "Programs\\Mistlane", "1"), 120)
                self.wait_for("the request to close Mistlane", lambda: self.helper("find", "Mistlane is running"))
                self.assertTrue(self.helper("press", "Close Mistlane, then choose Retry", "2"))
                self.assertEqual(setup.wait(timeout=180), 3)
            finally:
                self.end(setup)
            self.assertEqual(self.state(), before)

            # Again, and this time the program is closed before Retry.
            setup = self.start_interactive(str(INSTALLER))
            try:
                self.wait_for("the folder page", lambda: self.helper("press", "Programs\\Mistlane", "1"), 120)
                self.wait_for("the request to close Mistlane", lambda: self.helper("find", "Mistlane is running"))
                self.assertEqual(self.state(), before)
                self.assertTrue(self.helper("close-wait", "Mistlane 0.2.0"))
                held.wait(timeout=60)
                self.assertTrue(self.helper("press", "Close Mistlane, then choose Retry", "4"))
                self.wait_for("the finish page", lambda: self.helper("find", "Run Mistlane"), 120)
                # "Run Mistlane" is offered, checked; unchecked here, as no
                # runtime is registered yet.
                r = self.wine(str(HELPER), "checked", "Run Mistlane")
                self.assertEqual(r.stdout.strip(), "1")
                self.assertTrue(self.helper("click", "Run Mistlane"))
                self.assertEqual(self.wine(str(HELPER), "checked", "Run Mistlane").stdout.strip(), "0")
                self.assertTrue(self.helper("press", "Run Mistlane", "1"))  # Finish
                self.assertEqual(setup.wait(timeout=180), 0)
            finally:
                self.end(setup)
        finally:
            self.end(held)
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", VERSION))
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), PROGRAM.read_bytes())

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

    def test_3_silent_install_over_an_older_version(self):
        r = self.wine(str(OLDER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", OLDER_VERSION))
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), HELPER.read_bytes())
        # The user's profile from running the older version.
        self.profile.mkdir(parents=True, exist_ok=True)
        (self.profile / "Local State").write_text("kept")

        self.started = time.time()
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
        # The shortcut carries the program's AppUserModelID, so its windows
        # and notifications group under it.
        self.assertEqual(lnk_app_user_model_id(self.shortcut.read_bytes()), IDENTIFIER)

        values = self.entry()
        install = "C:" + target[2:].rsplit("\\", 1)[0]
        self.assertEqual(values.get("DisplayName"), ("REG_SZ", "Mistlane"))
        self.assertEqual(values.get("DisplayVersion"), ("REG_SZ", VERSION))
        self.assertEqual(values.get("Publisher"), ("REG_SZ", "Mistlane"))
        self.assertEqual(values.get("DisplayIcon"), ("REG_SZ", f'"{install}\\mistlane-desktop.exe",0'))
        self.assertEqual(values.get("InstallLocation"), ("REG_SZ", install))
        self.assertEqual(values.get("UninstallString"), ("REG_SZ", f'"{install}\\uninstall.exe"'))
        self.assertEqual(values.get("QuietUninstallString"),
                         ("REG_SZ", f'"{install}\\uninstall.exe" /S _?={install}'))
        self.assertEqual(values.get("URLInfoAbout"), ("REG_SZ", "https://app.mistlane.app/"))
        self.assertEqual(values.get("HelpLink"), ("REG_SZ", "https://app.mistlane.app/"))
        # InstallDate is the day of the install, YYYYMMDD, as the prefix's
        # clock has it (the host's, taken on both sides of the install).
        kind, day = values.get("InstallDate", ("", ""))
        self.assertEqual(kind, "REG_SZ")
        self.assertIn(day, {time.strftime("%Y%m%d", time.localtime(t)) for t in (self.started, time.time())})
        self.assertEqual(values.get("NoModify"), ("REG_DWORD", "0x1"))
        self.assertEqual(values.get("NoRepair"), ("REG_DWORD", "0x1"))
        kind, size = values.get("EstimatedSize", ("", "0"))
        self.assertEqual(kind, "REG_DWORD")
        files = sum(p.stat().st_size for p in self.install_dir.iterdir())
        self.assertLessEqual(abs(int(size, 16) - files // 1024), 2, (size, files))

    def test_4_the_installed_program_starts(self):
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
        # wine's own trace shows the identity the process sets (wine keeps
        # none to read back: its GetCurrentProcessExplicitAppUserModelID is
        # not implemented) and the windows it creates, in order.
        trace = OUT / "program.wine-trace.txt"
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(log), MISTLANE_FAKE_MAIN_LOAD_MS="1000",
                   WINEDEBUG="-all,fixme+shcore,trace+win")
        with open(trace, "w") as trace_file:
            proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), target], env=env, stdout=subprocess.PIPE,
                                    stderr=trace_file, text=True)
            try:
                def main_alone():
                    ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane$").split()
                    return ids[0] if len(ids) == 1 and "1440" in self.x("xwininfo", "-id", ids[0]) else None
                self.wait_for("the main window of the installed program", main_alone, 120)
                self.assertTrue(self.helper("close-wait", "Mistlane"))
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

        # The process's AppUserModelID is the shortcut's, set on the thread
        # that makes the windows before its first one.
        lines = trace.read_text(encoding="utf-8", errors="replace").splitlines()
        identity = [(i, line) for i, line in enumerate(lines) if "SetCurrentProcessExplicitAppUserModelID" in line]
        self.assertEqual([line.split(":fixme:", 1)[1] for _, line in identity],
                         [f'shcore:SetCurrentProcessExplicitAppUserModelID L"{IDENTIFIER}": stub'])
        at, line = identity[0]
        thread = line.split(":", 1)[0]
        windows = [i for i, line in enumerate(lines)
                   if line.startswith(thread + ":trace:win:WIN_CreateWindowEx")]
        self.assertTrue(windows, "no window created on the thread that set the identity")
        self.assertLess(at, windows[0])
        self.assertEqual(lnk_app_user_model_id(self.shortcut.read_bytes()), IDENTIFIER)

    def start_program(self, path: str):
        """The installed program with the stand-in runtime (registered by
        the start test), until its main window is up alone."""
        err = OUT / "running.stderr.txt"
        env = dict(self.env, MISTLANE_FAKE_MAIN_LOAD_MS="1000", MISTLANE_FAKE_WEBVIEW_LOG=win(OUT / "running.log"))
        proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), path], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

        def main_alone():
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane$").split()
            return ids[0] if len(ids) == 1 and "1440" in self.x("xwininfo", "-id", ids[0]) else None
        self.wait_for("the main window of the installed program", main_alone, 120)
        return proc

    def test_5_uninstall_refused_while_running_then_synchronous(self):
        values = self.entry()
        quiet = values["QuietUninstallString"][1]
        interactive = values["UninstallString"][1]
        install = values["InstallLocation"][1]
        program = self.start_program(install + "\\mistlane-desktop.exe")
        try:
            before = self.state()
            self.assertEqual(self.run_line(quiet), 3)
            self.assertEqual(self.state(), before)
            # Interactively (in place, to see its exit code): Uninstall, the
            # request to close Mistlane, Cancel.
            setup = subprocess.Popen(["wine", str(HELPER), "run-line", f"{interactive} _?={install}"], env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                self.wait_for("the confirmation page", lambda: self.helper("press", "Programs\\Mistlane", "1"), 120)
                self.wait_for("the request to close Mistlane", lambda: self.helper("find", "Mistlane is running"))
                self.assertTrue(self.helper("press", "Close Mistlane, then choose Retry", "2"))
                self.assertEqual(setup.communicate(timeout=180)[0].strip(), "exit=3")
            finally:
                self.end(setup)
            self.assertEqual(self.state(), before)
            self.assertTrue(self.helper("close-wait", "Mistlane"))
            out, _ = program.communicate(timeout=60)
            self.assertIn("exit=0x00000000", out)
        finally:
            self.end(program)

        # The quiet uninstall returns when the install is gone.
        self.assertEqual(self.run_line(quiet), 0)
        self.assertFalse((self.install_dir / "mistlane-desktop.exe").exists())
        self.assertFalse(self.shortcut.exists())
        self.assertEqual(self.entry(), {})
        # Its own file goes once it has ended, and the folder with it.
        self.wait_for("the install folder to go", lambda: not self.install_dir.exists())
        self.assertEqual((self.profile / "Local State").read_text(), "kept")
        self.assertTrue((self.local / "Programs").exists())

    def test_6_the_finish_page_names_the_runtime_download_and_runs_mistlane(self):
        # The program started from the finish page gets the stand-in
        # runtime's settings through the installer's environment (its log
        # outside the install folder, which the program's working folder is).
        env = dict(self.env, MISTLANE_FAKE_MAIN_LOAD_MS="1000", MISTLANE_FAKE_WEBVIEW_LOG=win(OUT / "finish-run.log"))
        proc = self.start_interactive(str(INSTALLER), env=env)
        try:
            # The window's title as wine gives it (NSIS adds a blank after
            # the caption), for reading its controls; read in the same look
            # that finds its X window (wine may replace that X window).
            def installer_window():
                ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane Setup").split()
                r = subprocess.run(["xdotool", "getwindowname", ids[0]], env=self.env, capture_output=True,
                                   text=True, timeout=30) if ids else None
                return r.stdout.rstrip("\n") if r and r.returncode == 0 else None
            title = self.wait_for("the installer window", installer_window, 180)
            self.assertEqual(title.strip(), "Mistlane Setup")
            self.wait_for("the folder page", lambda: self.helper("press", "Programs\\Mistlane", "1"), 120)
            finish = self.wait_for("the finish page",
                                   lambda: (lambda t: t if any("WebView2" in line for line in t) else None)(
                                       self.texts(title)), 120)
            window = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane Setup").split()
            if window:  # a picture of the page for whoever reads a failure
                subprocess.run(["import", "-display", f":{self.display}", "-window", window[0],
                                str(OUT / "finish.png")], env=self.env, capture_output=True, timeout=30)
            text = "\n".join(finish)
            self.assertIn("Mistlane is installed", text)
            self.assertIn("does not include", text)
            self.assertIn(WEBVIEW2_PAGE, text)
            self.assertIn("Download the WebView2 Runtime", text)
            self.assertIn("Button|Run Mistlane", finish)
            self.assertEqual(self.wine(str(HELPER), "checked", "Run Mistlane").stdout.strip(), "1")
            self.assertTrue(self.helper("press", "Run Mistlane", "1"))  # Finish
            self.assertEqual(proc.wait(timeout=180), 0)
        finally:
            self.end(proc)
        self.assertTrue((self.install_dir / "mistlane-desktop.exe").exists())
        self.assertEqual(self.entry().get("DisplayVersion"), ("REG_SZ", VERSION))

        # Finish started the installed program: its main window comes up, and
        # closing it ends the program.
        def main_alone():
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Mistlane$").split()
            return ids[0] if len(ids) == 1 and "1440" in self.x("xwininfo", "-id", ids[0]) else None
        self.wait_for("the main window of the program started by Finish", main_alone, 120)
        self.assertTrue(self.helper("close-wait", "Mistlane"))

    def test_7_another_folder_is_kept_by_later_installs(self):
        # /D= moves the install: the earlier one (from the finish-page case)
        # is removed by its own uninstaller; a later install without /D= finds
        # the folder in the entry and stays there.
        other = self.prefix / "drive_c" / "Apps" / "Mistlane"
        r = self.wine(str(INSTALLER), "/S", r"/D=C:\Apps\Mistlane")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertFalse(self.install_dir.exists(), list(self.install_dir.glob("*")))
        self.assertEqual(sorted(p.name for p in other.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual(self.entry().get("InstallLocation"), ("REG_SZ", r"C:\Apps\Mistlane"))
        self.assertEqual(lnk_target(self.shortcut.read_bytes()).lower(), r"c:\apps\mistlane\mistlane-desktop.exe")

        r = self.wine(str(INSTALLER), "/S")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertFalse(self.install_dir.exists())
        self.assertEqual(sorted(p.name for p in other.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual(self.entry().get("UninstallString"), ("REG_SZ", r'"C:\Apps\Mistlane\uninstall.exe"'))
        self.assertEqual((self.profile / "Local State").read_text(), "kept")

        # A folder with blanks, in quotes, as a deployment tool writes it.
        spaced = self.prefix / "drive_c" / "Apps" / "Mist lane"
        self.assertEqual(self.run_line(f'"{win(INSTALLER)}" /S /D="C:\\Apps\\Mist lane"'), 0)
        self.assertFalse(other.exists())
        self.assertEqual(sorted(p.name for p in spaced.iterdir()), ["mistlane-desktop.exe", "uninstall.exe"])
        self.assertEqual(self.entry().get("InstallLocation"), ("REG_SZ", "C:\\Apps\\Mist lane"))
        quiet = self.entry()["QuietUninstallString"][1]
        self.assertEqual(self.run_line(quiet), 0)
        self.assertEqual(self.entry(), {})
        self.wait_for("the quoted folder to go", lambda: not spaced.exists())


# Cases 1 and 2 need nothing of the others; 3 to 7 go on from what the one
# before left (an install, the registered runtime, a folder), in order. Each
# group starts from a fresh prefix of its own (setUpClass); every case is in
# exactly one group, which main() checks.
GROUPS = {
    "running": ["test_1_installer_carries_the_icon_and_version", "test_2_nothing_changes_while_the_older_version_runs"],
    "install": ["test_3_silent_install_over_an_older_version", "test_4_the_installed_program_starts",
                "test_5_uninstall_refused_while_running_then_synchronous",
                "test_6_the_finish_page_names_the_runtime_download_and_runs_mistlane",
                "test_7_another_folder_is_kept_by_later_installs"],
}


def main() -> int:
    global INSTALLER, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, SOURCE, OUT
    if len(sys.argv) != 10 or sys.argv[9] not in GROUPS:
        print(__doc__, file=sys.stderr)
        return 2
    INSTALLER, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, SOURCE, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:9])
    grouped = sorted(name for names in GROUPS.values() for name in names)
    cases = sorted(unittest.defaultTestLoader.getTestCaseNames(installer_under_wine))
    if grouped != cases:
        print(f"every case must be in exactly one group: cases {cases}, grouped {grouped}", file=sys.stderr)
        return 2
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "xwininfo", "import"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromNames(GROUPS[sys.argv[9]], installer_under_wine)
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
