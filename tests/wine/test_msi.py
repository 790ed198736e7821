#!/usr/bin/python3
"""mistlane-desktop-<version>-x64.msi, the per-machine package, under wine's
msiexec in a prefix of this test's own, as an IT department deploys it
(silently, in the machine's context):

1. the package itself (read with msitools): ProductName "Mistlane",
   ProductVersion, the fixed UpgradeCode, a per-machine install (ALLUSERS 1),
   a major upgrade over older versions, the program into Program Files, the
   Start-menu shortcut and its AppUserModelID (MsiShortcutProperty);
2. a silent install (msiexec /i ... /qn) of an older version (the same
   source with another version and payload), then of this one over it: the
   older one is gone (one product, one entry), the program in
   C:\\Program Files\\Mistlane, the shortcut pointing to it, the entry's values;
3. the installed program starts on the stand-in WebView2 runtime, shows its
   main window and ends with status 0 when it is closed by message;
4. the entry's UninstallString with /qn returns when the removal is done:
   program, folder, shortcut and entry gone; the user's profile stays.

Usage: test_msi.py MSI OLDER_MSI PROGRAM LAUNCHER FAKE_RUNTIME HELPER OUT_DIR
"""

import glob
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import winecase  # noqa: E402
from test_installer import EDGE_UPDATE, EVERGREEN, RUNTIME_VERSION, lnk_target, win  # noqa: E402

MSI = OLDER = PROGRAM = LAUNCHER = FAKE = HELPER = OUT = pathlib.Path()
VERSION = "0.2.1"
OLDER_VERSION = "0.2.0"
IDENTIFIER = "app.mistlane.desktop"
UPGRADE_CODE = "{CD452B95-B5AF-412E-AD33-B66F1DBB863D}"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def msi_table(package: pathlib.Path, table: str) -> list[dict[str, str]]:
    """A table of the package as rows of column -> value (msiinfo export)."""
    r = subprocess.run(["msiinfo", "export", str(package), table], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError(f"msiinfo export {table}: {r.stderr}")
    lines = r.stdout.split("\r\n") if "\r\n" in r.stdout else r.stdout.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


class msi_under_wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = winecase.Display(1920, 1200)
        cls.prefix = winecase.Prefix(OUT / "wineprefix", cls.display)
        # winemenubuilder would copy the Start-menu shortcut into the desktop
        # menus of whoever runs the test; it is switched off.
        cls.env = dict(cls.prefix.env, WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        shutil.rmtree(cls.prefix.path, ignore_errors=True)
        cls.prefix.path.mkdir(parents=True)
        subprocess.run(["wineboot", "-i"], env=cls.env, capture_output=True, timeout=300)
        root = cls.prefix.path / "drive_c"
        users = [p for p in glob.glob(str(root / "users" / "*" / "AppData" / "Local")) if "/Public/" not in p]
        if len(users) != 1:
            raise RuntimeError(f"expected one user's AppData\\Local in the prefix, found {users}")
        cls.local = pathlib.Path(users[0])
        cls.profile = cls.local / IDENTIFIER
        cls.install_dir = root / "Program Files" / "Mistlane"
        programs = pathlib.Path("Microsoft") / "Windows" / "Start Menu" / "Programs" / "Mistlane.lnk"
        # Windows Installer puts a per-machine package's shortcut into the
        # all-users Start menu; wine 8's msi resolves ProgramMenuFolder to the
        # current user's even then.
        cls.shortcuts = [root / "ProgramData" / programs, cls.local.parent / "Roaming" / programs]

    @classmethod
    def tearDownClass(cls):
        cls.prefix.end()
        cls.display.stop()

    def tearDown(self):
        # The next case starts with nothing of this one running in the prefix.
        self.prefix.end()

    def wine(self, *args: str, timeout: float = 300, env=None) -> subprocess.CompletedProcess:
        # Not winecase's retrying run: msiexec's exit status is what is tested.
        return subprocess.run(["wine", *args], env=env or self.env, capture_output=True, text=True, timeout=timeout)

    def x(self, *args: str) -> str:
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def wait_for(self, what: str, check, timeout: float = 60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.25)
        self.fail(f"timed out waiting for {what}")

    def entries(self) -> dict[str, dict[str, tuple[str, str]]]:
        """The machine's Uninstall entries named Mistlane: key -> values."""
        out = winecase.reg_query(self.env, UNINSTALL, "/s") or ""
        found, key, values = {}, None, {}
        for line in out.splitlines() + [""]:
            if line.startswith("HKEY_"):
                key, values = line.strip(), {}
                continue
            parts = line.strip().split("    ")
            if key and len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2])
                if parts[0] == "DisplayName" and parts[2] == "Mistlane":
                    found[key] = values
        return found

    def shortcut(self) -> pathlib.Path | None:
        present = [p for p in self.shortcuts if p.exists()]
        self.assertLessEqual(len(present), 1, present)
        return present[0] if present else None

    def run_line(self, line: str) -> int:
        r = self.wine(str(HELPER), "run-line", line)
        self.assertTrue(r.stdout.startswith("exit="), r.stdout + r.stderr[-2000:])
        return int(r.stdout.strip()[5:])

    def test_1_the_package(self):
        properties = {row["Property"]: row["Value"] for row in msi_table(MSI, "Property")}
        self.assertEqual(properties.get("ProductName"), "Mistlane")
        self.assertEqual(properties.get("ProductVersion"), VERSION)
        self.assertEqual(properties.get("UpgradeCode"), UPGRADE_CODE)
        self.assertEqual(properties.get("ALLUSERS"), "1")
        self.assertEqual(properties.get("Manufacturer"), "Mistlane")
        older = {row["Property"]: row["Value"] for row in msi_table(OLDER, "Property")}
        self.assertEqual(older.get("UpgradeCode"), UPGRADE_CODE)
        self.assertNotEqual(older.get("ProductCode"), properties.get("ProductCode"))
        # A major upgrade: versions below this one are found and removed.
        upgrades = msi_table(MSI, "Upgrade")
        removing = [row for row in upgrades if row["UpgradeCode"] == UPGRADE_CODE and row["VersionMax"] == VERSION
                    and not int(row["Attributes"]) & 0x2]  # not msidbUpgradeAttributesOnlyDetect
        self.assertEqual(len(removing), 1, upgrades)
        sequence = {row["Action"] for row in msi_table(MSI, "InstallExecuteSequence")}
        self.assertTrue({"FindRelatedProducts", "RemoveExistingProducts"} <= sequence, sequence)
        directories = {row["Directory"]: row for row in msi_table(MSI, "Directory")}
        self.assertEqual(directories["INSTALLDIR"]["Directory_Parent"], "ProgramFiles64Folder")
        shortcuts = msi_table(MSI, "Shortcut")
        self.assertEqual([(s["Shortcut"], s["Directory_"], s["Name"]) for s in shortcuts],
                         [("StartMenuShortcut", "ProgramMenuFolder", "Mistlane")])
        self.assertEqual(msi_table(MSI, "MsiShortcutProperty"),
                         [{"MsiShortcutProperty": "AppUserModelID", "Shortcut_": "StartMenuShortcut",
                           "PropertyKey": "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5",
                           "PropVariantValue": IDENTIFIER}])
        summary = subprocess.run(["msiinfo", "suminfo", str(MSI)], capture_output=True, text=True, timeout=60).stdout
        self.assertIn("Template: x64;1033", summary)

    def test_2_silent_install_and_major_upgrade(self):
        r = self.wine("msiexec", "/i", win(OLDER), "/qn")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        older = self.entries()
        self.assertEqual([v["DisplayVersion"][1] for v in older.values()], [OLDER_VERSION])
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), HELPER.read_bytes())
        self.profile.mkdir(parents=True, exist_ok=True)
        (self.profile / "Local State").write_text("kept")

        r = self.wine("msiexec", "/i", win(MSI), "/qn")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        entries = self.entries()
        self.assertEqual(len(entries), 1, entries)
        key, values = next(iter(entries.items()))
        self.assertNotIn(key, older)
        self.assertEqual(values.get("DisplayVersion"), ("REG_SZ", VERSION))
        self.assertEqual(values.get("Publisher"), ("REG_SZ", "Mistlane"))
        self.assertEqual(values.get("URLInfoAbout"), ("REG_SZ", "https://app.mistlane.app/"))
        self.assertEqual(values.get("HelpLink"), ("REG_SZ", "https://app.mistlane.app/"))
        self.assertEqual(values.get("NoModify"), ("REG_DWORD", "0x1"))
        self.assertEqual(values.get("NoRepair"), ("REG_DWORD", "0x1"))
        code = key.rsplit("\\", 1)[1]
        self.assertRegex(code, r"^\{[0-9A-F-]{36}\}$")
        self.assertEqual(values.get("UninstallString"), ("REG_EXPAND_SZ", f"MsiExec.exe /X{code}"))

        self.assertEqual(sorted(p.name for p in self.install_dir.iterdir()), ["mistlane-desktop.exe"])
        self.assertEqual((self.install_dir / "mistlane-desktop.exe").read_bytes(), PROGRAM.read_bytes())
        shortcut = self.shortcut()
        self.assertIsNotNone(shortcut, self.shortcuts)
        self.assertEqual(lnk_target(shortcut.read_bytes()).lower(), r"c:\program files\mistlane\mistlane-desktop.exe")
        self.assertEqual((self.profile / "Local State").read_text(), "kept")

    def test_3_the_installed_program_starts(self):
        target = lnk_target(self.shortcut().read_bytes())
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
            self.assertEqual(self.wine(str(HELPER), "close-wait", "Mistlane", timeout=300).returncode, 0)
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

    def test_4_silent_uninstall_keeps_the_profiles(self):
        (key, values), = self.entries().items()
        uninstall = values["UninstallString"][1]
        self.assertEqual(self.run_line(uninstall + " /qn"), 0)
        # Done when it returns.
        self.assertEqual(self.entries(), {})
        self.assertFalse(self.install_dir.exists())
        self.assertIsNone(self.shortcut())
        self.assertEqual((self.profile / "Local State").read_text(), "kept")


def main() -> int:
    global MSI, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, OUT
    if len(sys.argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    MSI, OLDER, PROGRAM, LAUNCHER, FAKE, HELPER, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "xwininfo", "msiinfo"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(msi_under_wine)
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
