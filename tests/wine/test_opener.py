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

import winecase

PROBE = HELPER = TABLE = EXE = LAUNCHER = FAKE = OUT = pathlib.Path()
SCHEMES = ("mailto", "tel", "http", "https")
# The stand-in runtime's registration, as the runtime's installer writes it.
RUNTIME_VERSION = "143.0.3650.58"
EVERGREEN = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


win = winecase.windows_path


def reg_text(value: str) -> str:
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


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
        # Every registration in one regedit run: a recording handler per
        # scheme, and the stand-in runtime as its installer registers it.
        cls.install = OUT / "runtime" / "Application"
        lines = ["REGEDIT4", ""]
        for scheme in SCHEMES:
            lines += [rf"[HKEY_LOCAL_MACHINE\Software\Classes\{scheme}]", '"URL Protocol"=""', "",
                      rf"[HKEY_LOCAL_MACHINE\Software\Classes\{scheme}\shell\open\command]",
                      "@=" + reg_text(command), ""]
        runtime = r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"
        lines += [rf"[{runtime}\Clients\{EVERGREEN}]", '"pv"=' + reg_text(RUNTIME_VERSION),
                  '"location"=' + reg_text(win(cls.install)), "",
                  rf"[{runtime}\ClientState\{EVERGREEN}]", '"EBWebView"=' + reg_text(win(cls.install / RUNTIME_VERSION)),
                  ""]
        path = OUT / "registry.reg"
        path.write_text("\r\n".join(lines) + "\r\n", encoding="utf-8")
        for attempt in (1, 2):
            # The first run sets the prefix up: on a busy machine that takes a while.
            r = subprocess.run(["wine", "regedit", "/S", win(path)], env=cls.env, capture_output=True, text=True,
                               timeout=300)
            if r.returncode == 0:
                break
            if attempt == 2:
                raise AssertionError("regedit failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
            time.sleep(1.0)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)

    def received(self) -> list[list[str]]:
        """Each start of a handler: the arguments after the record file."""
        if not self.record.exists():
            return []
        starts = []
        for line in self.record.read_text(encoding="ascii").splitlines():
            starts.append(["" if a == "-" else bytes.fromhex(a).decode("utf-8") for a in line.split(" ")])
        return starts

    def open(self, *addresses: str) -> list[str]:
        """Hands the addresses to the opener in one probe run; what it said
        for each."""
        r = subprocess.run(["wine", str(PROBE), *(a.encode("utf-8").hex() for a in addresses)], env=self.env,
                           capture_output=True, text=True, timeout=300)
        return r.stdout.splitlines()

    def tearDown(self):
        # The next case starts with nothing of this one running in the prefix.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def test_each_address_reaches_the_handler_as_one_safe_argument(self):
        rows = json.loads(TABLE.read_text(encoding="utf-8"))["rows"]
        self.assertTrue(rows, "the table holds no rows")
        self.record.unlink(missing_ok=True)
        said = self.open(*(row["address"] for row in rows))
        self.assertEqual(len(said), len(rows), said)
        # Once every process of the prefix has ended, every handler the
        # opener started has written its line: nothing more can come.
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=300)
        received = self.received()
        for row, answer in zip(rows, said):
            with self.subTest(row["name"]):
                if "handed_over" in row:
                    self.assertEqual(answer, "opened")
                    self.assertIn([row["handed_over"]], received)
                else:
                    self.assertEqual(answer, "failed %s (code 0)" % row["refused"])
        # The handlers run side by side, so their lines come in any order:
        # one start for each address handed over, none for a refused one.
        self.assertEqual(sorted(received), sorted([row["handed_over"]] for row in rows if "handed_over" in row),
                         "a refused address started a handler, or an address started two")

    def test_a_scheme_without_a_handler_fails_with_the_system_error(self):
        said = self.open("x-mistlane-nobody:here")
        self.assertEqual(len(said), 1, said)
        self.assertRegex(said[0], r"^failed .+ \(os error \d+\) \(code [1-9]\d*\)$")


    def test_z_a_page_address_through_the_program(self):
        address = 'tel:+1" /injected "second arg'
        # The stand-in runtime, registered at set-up, gets its client DLL.
        client = self.install / RUNTIME_VERSION / "EBWebView" / "x64"
        client.mkdir(parents=True, exist_ok=True)
        shutil.copy2(FAKE, client / "EmbeddedBrowserWebView.dll")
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
            deadline = time.monotonic() + 240  # a bound for a busy machine: the wait ends at the record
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
