#!/usr/bin/python3
"""How mistlane-desktop.exe finds the WebView2 runtime under wine, with no
loader DLL: a stand-in client DLL (fake_webview2/fake_runtime.cpp) registered
the way the runtime's installer registers it (per machine in either registry
view, per user), the loader's documented environment variables and policy
values, once each, and a stand-in WebView2Loader.dll that is used when it
sits beside the program (and only there), alone: when it finds no runtime,
the runtime is missing. The rules among registrations (channels, versions
that count, order) and every override are checked on injected sources by
tests/unit/win32/test_win32_runtime.cpp.

Each case writes the registry of this test's own prefix, starts the program
through launch.exe and reads what happened: which copy of the client DLL
created the environment, with what (the stand-in's log), or the
missing-runtime dialog on the screen, the fatal line on stderr and the
fail-fast exit status.

Usage: test_runtime_discovery.py EXE LAUNCHER FAKE_RUNTIME_DLL FAKE_LOADER_DLL HELPER OUT_DIR
"""

import pathlib
import shutil
import subprocess
import sys
import time
import unittest

import winecase

EXE = LAUNCHER = RUNTIME = LOADER = HELPER = OUT = pathlib.Path()

FAIL_FAST = 0xC0000409
FATAL = "Failed to setup app: Could not find the webview runtime, make sure it is installed"
ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
             "--autoplay-policy=no-user-gesture-required")
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
DEV = "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
CANARY = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
MACHINE_WOW = r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"
MACHINE = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\EdgeUpdate"
USER = r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate"
POLICY_ROOTS = (r"HKEY_LOCAL_MACHINE\Software\Policies\Microsoft\Edge\WebView2",
                r"HKEY_CURRENT_USER\Software\Policies\Microsoft\Edge\WebView2")


win = winecase.windows_path


def reg_text(value: str) -> str:
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


class runtime_discovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = winecase.Display(1600, 1000)
        cls.prefix = winecase.Prefix(OUT / "wineprefix", cls.screen, drop=(
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
            "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "WEBVIEW2_CHANNEL_SEARCH_KIND", "WEBVIEW2_RELEASE_CHANNELS",
            "WINEPATH"))
        cls.env = cls.prefix.env
        cls.app = OUT / "app"
        cls.app.mkdir(parents=True, exist_ok=True)
        shutil.copy2(EXE, cls.app / "mistlane-desktop.exe")
        # A folder that holds a stand-in loader, but is not the program's.
        cls.elsewhere = OUT / "elsewhere"
        cls.elsewhere.mkdir(parents=True, exist_ok=True)
        shutil.copy2(LOADER, cls.elsewhere / "WebView2Loader.dll")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.end()
        cls.screen.stop()

    def setUp(self):
        (self.app / "WebView2Loader.dll").unlink(missing_ok=True)

    def tearDown(self):
        self.prefix.end()

    # ---- Arranging ----------------------------------------------------------------

    def runtime_copy(self, name: str, version: str, with_dll: bool = True) -> tuple[pathlib.Path, pathlib.Path]:
        """An install folder with one version folder; returns (install folder, client DLL)."""
        install = OUT / "runtimes" / name / "Application"
        if install.exists():
            shutil.rmtree(install)
        client = install / version / "EBWebView" / "x64"
        client.mkdir(parents=True)
        dll = client / "EmbeddedBrowserWebView.dll"
        if with_dll:
            shutil.copy2(RUNTIME, dll)
        return install, dll

    def registry(self, keys: dict[str, dict[str, str]]):
        """Replaces every runtime registration and WebView2 policy of the
        prefix with `keys` (key -> value name -> text), in one regedit run."""
        lines = ["REGEDIT4", ""]
        for root in (MACHINE_WOW, MACHINE, USER, *POLICY_ROOTS):
            lines += [f"[-{root}]", ""]
        for key, values in keys.items():
            lines.append(f"[{key}]")
            lines += [f"{reg_text(name)}={reg_text(value)}" for name, value in values.items()]
            lines.append("")
        path = OUT / "registry.reg"
        path.write_text("\r\n".join(lines) + "\r\n", encoding="ascii")
        r = self.prefix.wine("regedit", "/S", win(path))
        if r.returncode != 0:
            raise AssertionError(f"regedit failed: {r.stderr[-2000:]}")

    @staticmethod
    def installed(base: str, client_id: str, version: str, install: pathlib.Path) -> dict[str, dict[str, str]]:
        return {
            rf"{base}\Clients\{client_id}": {"pv": version, "location": win(install), "name": "WebView2 Runtime"},
            rf"{base}\ClientState\{client_id}": {"EBWebView": win(install / version)},
        }

    # ---- Running --------------------------------------------------------------------

    def run_program(self, name: str, extra: dict[str, str] | None = None, cwd: pathlib.Path | None = None):
        """Starts the program; returns ('created', log lines) once an
        environment was created, or ('missing', (status, stderr)) after the
        missing-runtime dialog was shown and closed."""
        log = OUT / f"{name}.log"
        log.unlink(missing_ok=True)
        err = OUT / f"{name}.stderr.txt"
        err.unlink(missing_ok=True)
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(log), **(extra or {}))
        proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), win(self.app / "mistlane-desktop.exe")],
                                env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            deadline = time.monotonic() + 240  # a bound for a busy machine: the wait ends at either outcome
            while time.monotonic() < deadline:
                lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
                if any(line.startswith("options AreBrowserExtensionsEnabled") for line in lines):
                    return "created", lines
                dialog = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"], env=self.env,
                                        capture_output=True, text=True, timeout=30).stdout.split()
                if dialog:
                    self.assertTrue(self.prefix.close_windows(HELPER, "Error", winecase.OK), "no dialog to close")
                    out, _ = proc.communicate(timeout=180)
                    status = [line for line in out.splitlines() if line.startswith("exit=")]
                    self.assertEqual(len(status), 1, out)
                    self.assertFalse(log.exists() and any("Environment" in line for line in
                                                          log.read_text(encoding="utf-8").splitlines()))
                    return "missing", (int(status[0][5:], 16), err.read_text(encoding="utf-8"))
                if proc.poll() is not None:
                    self.fail(f"the program ended on its own: {proc.stdout.read()}")
                time.sleep(0.3)
            self.fail("neither an environment nor the missing-runtime dialog")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            # Whatever is left of the program in this prefix goes, so the next
            # case starts clean.
            self.prefix.end()

    def assert_created_by(self, lines: list[str], dll: pathlib.Path, runtime_type: int) -> str:
        creates = [line for line in lines if line.startswith("CreateWebViewEnvironmentWithOptionsInternal")]
        self.assertEqual(len(creates), 1, lines)
        prefix = f"CreateWebViewEnvironmentWithOptionsInternal module={win(dll)} "
        self.assertEqual(creates[0][:len(prefix)].lower(), prefix.lower())
        rest = creates[0][len(prefix):]
        self.assertTrue(rest.startswith(f"check_running_instance=1 runtime_type={runtime_type} user_data_folder="),
                        rest)
        self.assertFalse(any(line.startswith("CreateCoreWebView2EnvironmentWithOptions") for line in lines))
        return rest.split("user_data_folder=", 1)[1]

    def assert_missing(self, outcome):
        kind, (status, stderr) = outcome
        self.assertEqual(kind, "missing")
        self.assertEqual(status, FAIL_FAST, hex(status))
        self.assertEqual(stderr.splitlines(), [FATAL])

    # ---- Cases ------------------------------------------------------------------------

    def test_each_source_on_a_real_registry_and_environment(self):
        # One start per place the program reads: each registry view, per
        # user, the environment and policy. Which registrations count and in
        # what order, channels and every override are checked on injected
        # sources (tests/unit/win32/test_win32_runtime.cpp); here the same
        # code reads the prefix's real registry and the process environment.
        a, a_dll = self.runtime_copy("machine-wow", "143.0.3650.58")
        b, b_dll = self.runtime_copy("machine", "120.0.2210.91")
        u, u_dll = self.runtime_copy("user", "131.0.2903.70")
        fixed = OUT / "fixed-runtime"
        (fixed / "EBWebView" / "x64").mkdir(parents=True, exist_ok=True)
        shutil.copy2(RUNTIME, fixed / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
        fixed_dll = fixed / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"
        profile = OUT / "operator-profile"
        registered = self.installed(MACHINE_WOW, STABLE, "143.0.3650.58", a)
        policy = POLICY_ROOTS[1]
        rows = [
            # name, registry keys, environment, (DLL, runtime type, user data folder or None, extra arguments)
            ("per_machine", registered, {}, (a_dll, 0, None, "")),
            ("per_machine_64_bit_key", self.installed(MACHINE, STABLE, "120.0.2210.91", b), {}, (b_dll, 0, None, "")),
            ("per_user", self.installed(USER, STABLE, "131.0.2903.70", u), {}, (u_dll, 0, None, "")),
            ("environment", registered, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": win(fixed),
                                         "WEBVIEW2_USER_DATA_FOLDER": win(profile),
                                         "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--lang=de"},
             (fixed_dll, 1, win(profile), " --lang=de")),
            ("policy", {**registered, rf"{policy}\BrowserExecutableFolder": {"*": win(fixed)},
                        rf"{policy}\UserDataFolder": {"mistlane-desktop.exe": win(profile)},
                        rf"{policy}\AdditionalBrowserArguments": {"*": "--lang=fr"}}, {},
             (fixed_dll, 1, win(profile), " --lang=fr")),
        ]
        for name, keys, extra, (dll, runtime_type, folder, appended) in rows:
            with self.subTest(name):
                self.registry(keys)
                kind, lines = self.run_program(name, extra)
                self.assertEqual(kind, "created", lines)
                used = self.assert_created_by(lines, dll, runtime_type)
                if folder is None:
                    self.assertRegex(used, r"^C:\\users\\[^\\]+\\AppData\\Local\\app\.mistlane\.desktop$")
                else:
                    self.assertEqual(used.lower(), folder.lower())
                self.assertIn(f"options AdditionalBrowserArguments {ARGUMENTS}{appended}", lines)

    def test_a_loader_beside_the_program_is_used_and_only_there(self):
        v = "143.0.3650.58"
        a, a_dll = self.runtime_copy("machine-wow", v)
        self.registry(self.installed(MACHINE_WOW, STABLE, v, a))
        with self.subTest("in the current folder and on the search path: not used"):
            kind, lines = self.run_program("loader_elsewhere", {"WINEPATH": win(self.elsewhere)},
                                           cwd=self.elsewhere)
            self.assertEqual(kind, "created", lines)
            self.assert_created_by(lines, a_dll, 0)
            self.assertNotIn("GetAvailableCoreWebView2BrowserVersionString", lines)
        with self.subTest("beside the program: used through its exports"):
            shutil.copy2(LOADER, self.app / "WebView2Loader.dll")
            kind, lines = self.run_program("loader_beside")
            self.assertEqual(kind, "created", lines)
            self.assertIn("GetAvailableCoreWebView2BrowserVersionString", lines)
            creates = [line for line in lines if line.startswith("CreateCoreWebView2EnvironmentWithOptions")]
            self.assertEqual(len(creates), 1, lines)
            self.assertRegex(creates[0], r"^CreateCoreWebView2EnvironmentWithOptions browser_folder=\(none\) "
                                         r"user_data_folder=C:\\users\\[^\\]+\\AppData\\Local\\app\.mistlane\.desktop$")
            self.assertFalse(any(line.startswith("CreateWebViewEnvironmentWithOptionsInternal") for line in lines))
            # The loader applies the overrides itself: ours are passed unchanged.
            self.assertIn(f"options AdditionalBrowserArguments {ARGUMENTS}", lines)
        with self.subTest("beside the program, finding no runtime: missing, the registered one not tried"):
            outcome = self.run_program("loader_finds_none", {"MISTLANE_FAKE_LOADER_FINDS_NONE": "1"})
            self.assertEqual(outcome[0], "missing", outcome[1][:2])
            self.assert_missing(outcome)
            log = OUT / "loader_finds_none.log"
            self.assertEqual(log.read_text(encoding="utf-8").splitlines(),
                             ["GetAvailableCoreWebView2BrowserVersionString"])


def main() -> int:
    global EXE, LAUNCHER, RUNTIME, LOADER, HELPER, OUT
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LAUNCHER, RUNTIME, LOADER, HELPER, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
