#!/usr/bin/python3
"""The Windows system opener under wine, as the system's handler meets it:
recording handlers are registered for mailto:, tel:, http: and https: in a
prefix of this test's own, each with the command line Windows programs
register ("handler.exe" ... "%1"). Every address of the shared table
(tests/fixtures/hostile_addresses.json) goes through the real opener
(ShellExecuteExW); the handler must receive it as exactly one argument,
with every character a command line could split on percent-encoded. An
address the opener refuses starts no handler. Last, the whole way once: a
page's new-window request (from the stand-in runtime) with such an address,
through the real program.

Usage: test_opener.py OPEN_PROBE HELPER TABLE EXE LAUNCHER FAKE_RUNTIME OUT_DIR
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

PROBE = HELPER = TABLE = EXE = LAUNCHER = FAKE = OUT = pathlib.Path()
SCHEMES = ("mailto", "tel", "http", "https")
# The stand-in runtime's registration, as the runtime's installer writes it.
RUNTIME_VERSION = "143.0.3650.58"
EVERGREEN = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
EDGE_UPDATE = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"


def win(p: pathlib.Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


class opener_under_wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prefix = OUT / "wineprefix"
        prefix.mkdir(parents=True, exist_ok=True)
        cls.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH="win64",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.env.pop("DISPLAY", None)
        cls.record = OUT / "received.txt"
        command = f'"{win(HELPER)}" record-argv "{win(cls.record)}" "%1"'
        for scheme in SCHEMES:
            cls.reg("add", rf"HKLM\Software\Classes\{scheme}", "/v", "URL Protocol", "/d", "", "/f")
            cls.reg("add", rf"HKLM\Software\Classes\{scheme}\shell\open\command", "/ve", "/d", command, "/f")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)

    @classmethod
    def reg(cls, *args: str):
        # A wine started just as the prefix's wineserver exits can fail before
        # reg runs; a failed start is tried once more.
        for attempt in (1, 2):
            r = subprocess.run(["wine", "reg", *args], env=cls.env, capture_output=True, text=True, timeout=120)
            if r.returncode == 0:
                return
            if attempt == 1:
                time.sleep(1.0)
                continue
            raise AssertionError("wine reg %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))

    def received(self) -> list[list[str]]:
        """Each start of a handler: the arguments after the record file."""
        if not self.record.exists():
            return []
        starts = []
        for line in self.record.read_text(encoding="ascii").splitlines():
            starts.append(["" if a == "-" else bytes.fromhex(a).decode("utf-8") for a in line.split(" ")])
        return starts

    def open(self, address: str) -> str:
        r = subprocess.run(["wine", str(PROBE), address.encode("utf-8").hex()], env=self.env, capture_output=True,
                           text=True, timeout=120)
        return r.stdout.strip()

    def test_each_address_reaches_the_handler_as_one_safe_argument(self):
        rows = json.loads(TABLE.read_text(encoding="utf-8"))["rows"]
        self.assertTrue(rows, "the table holds no rows")
        self.record.unlink(missing_ok=True)
        for row in rows:
            with self.subTest(row["name"]):
                before = len(self.received())
                said = self.open(row["address"])
                if "handed_over" in row:
                    self.assertEqual(said, "opened")
                    deadline = time.monotonic() + 30
                    while len(self.received()) == before and time.monotonic() < deadline:
                        time.sleep(0.2)
                    self.assertEqual(self.received()[before:], [[row["handed_over"]]])
                else:
                    self.assertEqual(said, "failed %s (code 0)" % row["refused"])
                    time.sleep(1.0)
                    self.assertEqual(len(self.received()), before, "a refused address started a handler")

    def test_a_scheme_without_a_handler_fails_with_the_system_error(self):
        said = self.open("x-mistlane-nobody:here")
        self.assertRegex(said, r"^failed .+ \(os error \d+\) \(code [1-9]\d*\)$")


    def test_z_a_page_address_through_the_program(self):
        address = 'tel:+1" /injected "second arg'
        install = OUT / "runtime" / "Application"
        client = install / RUNTIME_VERSION / "EBWebView" / "x64"
        client.mkdir(parents=True, exist_ok=True)
        shutil.copy2(FAKE, client / "EmbeddedBrowserWebView.dll")
        self.reg("add", rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "pv", "/d", RUNTIME_VERSION, "/f")
        self.reg("add", rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "location", "/d", win(install), "/f")
        self.reg("add", rf"{EDGE_UPDATE}\ClientState\{EVERGREEN}", "/v", "EBWebView", "/d",
                 win(install / RUNTIME_VERSION), "/f")
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24", "-nolisten",
                                 "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            display = reported.readline().strip()
        proc = None
        try:
            self.assertTrue(display.isdigit(), "Xvfb did not start")
            env = dict(self.env, DISPLAY=f":{display}", MISTLANE_FAKE_NEW_WINDOW=address,
                       MISTLANE_FAKE_WEBVIEW_LOG=win(OUT / "program.log"))
            err = OUT / "program.stderr.txt"
            before = len(self.received())
            proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), win(EXE)], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
            deadline = time.monotonic() + 90
            while len(self.received()) == before and time.monotonic() < deadline:
                time.sleep(0.25)
            self.assertEqual(self.received()[before:], [["tel:+1%22%20/injected%20%22second%20arg"]])
            self.assertEqual(err.read_text(encoding="utf-8"), "")
        finally:
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
            xvfb.terminate()
            try:
                xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                xvfb.kill()


def main() -> int:
    global PROBE, HELPER, TABLE, EXE, LAUNCHER, FAKE, OUT
    if len(sys.argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    PROBE, HELPER, TABLE, EXE, LAUNCHER, FAKE, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "Xvfb"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(opener_under_wine)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
