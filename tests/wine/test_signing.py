#!/usr/bin/python3
"""Signing of the Windows files when the builder supplies a certificate.

A throwaway self-signed code-signing certificate is made here (openssl), as
a PKCS#12 file in a temporary folder outside the checkout (keys never come
from the tree, and the build folder lies in it), removed at the end. The
Windows packaging is then built on its own around the built program
(tests/wine/signing): with the password in the environment
(MISTLANE_SIGN_PASSWORD), with it in a file (MISTLANE_SIGN_PASSWORD_FILE),
with the key in a PKCS#12 file's stead on a PKCS#11 token (a SoftHSM token
made here, the PIN from the environment), and with a timestamp server (MISTLANE_SIGN_TIMESTAMP_URL): a loopback RFC 3161
server of this test's own that answers with `openssl ts -reply` and its own
throwaway certificate:

1. every signed file verifies with `osslsigncode verify` against the
   certificate: the program as packed, the per-user installer and the MSI;
   with the timestamp server, each also carries a timestamp that verifies
   against the server's certificate, one request per signed file;
   the uninstaller (signed by makensis before it is packed) and the program
   as installed are checked after a silent install under wine; the default
   build's files carry no signature;
2. the password is on no command line and in no file of the build;
3. a certificate inside the source tree is refused when configuring, and a
   build without a password fails instead of writing unsigned files.

The test contacts no timestamp server but its own on loopback.

Usage: test_signing.py CMAKE SOURCE_DIR PROGRAM DEFAULT_INSTALLER DEFAULT_MSI OUT_DIR
"""

import glob
import http.server
import os
import pathlib
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

CMAKE = SOURCE = PROGRAM = DEFAULT_INSTALLER = DEFAULT_MSI = OUT = pathlib.Path()
VERSION = "0.2.1"
SUBJECT = "/CN=Mistlane throwaway test signing"


TSA_CONFIG = """
[ tsa ]
default_tsa = throwaway
[ throwaway ]
dir = {dir}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class timestamp_server(http.server.ThreadingHTTPServer):
    """An RFC 3161 timestamp server on loopback: each POSTed query is answered
    by `openssl ts -reply` with the certificate in `folder`."""

    def __init__(self, folder: pathlib.Path):
        self.folder = folder
        self.queries = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), timestamp_handler)


class timestamp_handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        server = self.server
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with server.lock:
            server.queries += 1
            number = server.queries
            (server.folder / f"{number}.tsq").write_bytes(query)
            r = run("openssl", "ts", "-reply", "-config", server.folder / "tsa.cnf", "-queryfile",
                    server.folder / f"{number}.tsq", "-out", server.folder / f"{number}.tsr")
        if r.returncode != 0 or self.headers.get("Content-Type") != "application/timestamp-query":
            self.send_error(400)
            return
        reply = (server.folder / f"{number}.tsr").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def run(*args, env=None, cwd=None, timeout=600) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in args], env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


class signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT, ignore_errors=True)
        OUT.mkdir(parents=True)
        cls.password = "pw-" + secrets.token_hex(12)
        cls.keys = tempfile.TemporaryDirectory(prefix="mistlane-signing-")
        secret = pathlib.Path(cls.keys.name)
        key, cert, cls.pkcs12 = secret / "key.pem", secret / "cert.pem", secret / "signing.p12"
        r = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                "2", "-subj", SUBJECT, "-addext", "extendedKeyUsage=codeSigning")
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        r = run("openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", cls.pkcs12, "-passout",
                "env:MISTLANE_TEST_PASSWORD", env=dict(os.environ, MISTLANE_TEST_PASSWORD=cls.password))
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        key.unlink()
        cls.cert = cert

        # A software token holding the same certificate's key (SoftHSM, in
        # the temporary folder): PKCS#11 module, key URI, certificate file.
        token = secret / "token"
        (token / "objects").mkdir(parents=True)
        (token / "softhsm2.conf").write_text(f"directories.tokendir = {token / 'objects'}\n"
                                             "objectstore.backend = file\nlog.level = ERROR\n")
        token_key = token / "key.p8"
        r = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", token / "key.pem", "-out",
                token / "cert.pem", "-days", "2", "-subj", SUBJECT, "-addext", "extendedKeyUsage=codeSigning")
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        cls.token_cert = token / "cert.pem"
        run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", token / "key.pem", "-out", token_key)
        (token / "key.pem").unlink()
        token_env = dict(os.environ, SOFTHSM2_CONF=str(token / "softhsm2.conf"))
        for args in (("--init-token", "--free", "--label", "mistlane", "--pin", cls.password, "--so-pin",
                      secrets.token_hex(8)),
                     ("--import", token_key, "--token", "mistlane", "--label", "signing", "--id", "01", "--pin",
                      cls.password)):
            r = run("softhsm2-util", *args, env=token_env)
            if r.returncode != 0:
                raise RuntimeError(r.stdout + r.stderr)
        token_key.unlink()
        token_settings = ["-DMISTLANE_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so",
                          "-DMISTLANE_SIGN_PKCS11_KEY=pkcs11:token=mistlane;object=signing;type=private",
                          f"-DMISTLANE_SIGN_CERTIFICATE={cls.token_cert}"]
        cls.password_file = secret / "password.txt"
        cls.password_file.write_text(cls.password + "\n")

        # The timestamp server's own throwaway certificate and configuration.
        tsa = secret / "tsa"
        tsa.mkdir()
        r = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tsa / "tsa.key", "-out",
                tsa / "tsa.pem", "-days", "2", "-subj", "/CN=Mistlane throwaway timestamps", "-addext",
                "extendedKeyUsage=critical,timeStamping")
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        (tsa / "serial").write_text("01\n")
        (tsa / "tsa.cnf").write_text(TSA_CONFIG.format(dir=tsa))
        cls.tsa_cert = tsa / "tsa.pem"
        cls.server = timestamp_server(tsa)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{cls.server.server_address[1]}/"

        base = dict(os.environ)
        base.pop("MISTLANE_SIGN_PASSWORD", None)
        cls.with_env = dict(base, MISTLANE_SIGN_PASSWORD=cls.password)
        cls.without = base
        token_env = dict(cls.with_env, SOFTHSM2_CONF=token_env["SOFTHSM2_CONF"])
        cls.builds = {}
        cls.logs = {}
        for name, settings, env in (
                ("environment", [], cls.with_env),
                ("file", [f"-DMISTLANE_SIGN_PASSWORD_FILE={cls.password_file}"], cls.without),
                ("timestamp", [f"-DMISTLANE_SIGN_TIMESTAMP_URL={url}"], cls.with_env),
                ("token", token_settings, token_env)):
            build = OUT / name
            key_settings = [] if name == "token" else [f"-DMISTLANE_SIGN_PKCS12={cls.pkcs12}"]
            configure = run(CMAKE, "-S", SOURCE / "tests" / "wine" / "signing", "-B", build,
                            f"-DMISTLANE_PROGRAM={PROGRAM}", f"-DMISTLANE_PACKAGE_VERSION={VERSION}",
                            *key_settings, *settings, env=env)
            if configure.returncode != 0:
                raise RuntimeError(configure.stdout + configure.stderr)
            made = run(CMAKE, "--build", build, "--verbose", env=env)
            if made.returncode != 0:
                raise RuntimeError(made.stdout + made.stderr)
            cls.builds[name] = build / "packaging" / "windows"
            cls.logs[name] = configure.stdout + configure.stderr + made.stdout + made.stderr
            if name == "file":
                cls.queries_before_timestamps = cls.server.queries
            if name == "timestamp":
                cls.queries_after_timestamps = cls.server.queries

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.keys.cleanup()

    def verify(self, path: pathlib.Path, cert: pathlib.Path | None = None) -> subprocess.CompletedProcess:
        return run("osslsigncode", "verify", "-CAfile", cert or self.cert, "-TSA-CAfile", self.tsa_cert, "-in", path)

    def assert_signed(self, path: pathlib.Path, timestamped: bool = False, cert: pathlib.Path | None = None):
        self.assertTrue(path.exists(), path)
        r = self.verify(path, cert)
        self.assertEqual(r.returncode, 0, f"{path}: {r.stdout[-3000:]}{r.stderr[-2000:]}")
        self.assertIn("Signature verification: ok", r.stdout)
        self.assertIn("Subject: " + SUBJECT, r.stdout)
        self.assertIn("Text description: Mistlane", r.stdout)
        if timestamped:
            self.assertIn("Timestamp Server Signature verification: ok", r.stdout)
            self.assertIn("Subject: /CN=Mistlane throwaway timestamps", r.stdout)
        else:
            self.assertIn("Timestamp is not available", r.stdout)

    def test_1_every_file_is_signed(self):
        for name, folder in self.builds.items():
            with self.subTest(password_from=name):
                for path in (folder / "signed" / "mistlane-desktop.exe",
                             folder / f"mistlane-desktop-{VERSION}-setup.exe",
                             folder / f"mistlane-desktop-{VERSION}-x64.msi"):
                    self.assert_signed(path, timestamped=name == "timestamp",
                                       cert=self.token_cert if name == "token" else None)
                # The packed program is the built one, signed.
                self.assertNotEqual((folder / "signed" / "mistlane-desktop.exe").read_bytes(), PROGRAM.read_bytes())
        # No timestamps without a server; with one, one request for each
        # signed file: program, uninstaller, installer, package.
        self.assertEqual(self.queries_before_timestamps, 0)
        self.assertEqual(self.queries_after_timestamps - self.queries_before_timestamps, 4)
        # The token's signatures are not the PKCS#12 file's certificate's.
        self.assertNotEqual(self.verify(self.builds["token"] / f"mistlane-desktop-{VERSION}-x64.msi").returncode, 0)
        for unsigned in (PROGRAM, DEFAULT_INSTALLER, DEFAULT_MSI):
            with self.subTest(default_build=unsigned.name):
                self.assertNotEqual(self.verify(unsigned).returncode, 0)

    def test_2_the_installed_files_and_the_uninstaller_are_signed(self):
        prefix = OUT / "wineprefix"
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH="win64",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        env.pop("DISPLAY", None)
        try:
            run("wineboot", "-i", env=env, timeout=300)
            setup = self.builds["environment"] / f"mistlane-desktop-{VERSION}-setup.exe"
            r = run("wine", setup, "/S", env=env, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr[-2000:])
            installs = [p for p in glob.glob(str(prefix / "drive_c" / "users" / "*" / "AppData" / "Local" / "Programs"
                                                 / "Mistlane")) if "/Public/" not in p]
            self.assertEqual(len(installs), 1, installs)
            folder = pathlib.Path(installs[0])
            self.assert_signed(folder / "uninstall.exe")
            self.assert_signed(folder / "mistlane-desktop.exe")
        finally:
            run("wineserver", "-k", env=env, timeout=60)

    def test_3_the_password_stays_out_of_the_build(self):
        for name, folder in self.builds.items():
            with self.subTest(password_from=name):
                self.assertNotIn(self.password, self.logs[name])  # the commands as run
                build = folder.parent.parent
                for path in build.rglob("*"):
                    if path.is_file():
                        self.assertNotIn(self.password.encode(), path.read_bytes(), path)

    def test_4_refusals(self):
        # A key from the source tree: refused when configuring.
        inside = SOURCE / "README.md"
        r = run(CMAKE, "-S", SOURCE / "tests" / "wine" / "signing", "-B", OUT / "inside",
                f"-DMISTLANE_PROGRAM={PROGRAM}", f"-DMISTLANE_PACKAGE_VERSION={VERSION}",
                f"-DMISTLANE_SIGN_PKCS12={inside}", env=self.with_env)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("never come from the source tree", " ".join(r.stderr.split()))
        # No password: the build fails, and leaves no unsigned installer.
        build = OUT / "no-password"
        r = run(CMAKE, "-S", SOURCE / "tests" / "wine" / "signing", "-B", build, f"-DMISTLANE_PROGRAM={PROGRAM}",
                f"-DMISTLANE_PACKAGE_VERSION={VERSION}", f"-DMISTLANE_SIGN_PKCS12={self.pkcs12}", env=self.without)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run(CMAKE, "--build", build, env=self.without)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no password", r.stdout + r.stderr)
        for path in (build / "packaging" / "windows").glob("mistlane-desktop-*"):
            if path.is_file():
                self.assertEqual(self.verify(path).returncode, 0, f"{path} is there unsigned")


def main() -> int:
    global CMAKE, SOURCE, PROGRAM, DEFAULT_INSTALLER, DEFAULT_MSI, OUT
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    CMAKE, SOURCE, PROGRAM, DEFAULT_INSTALLER, DEFAULT_MSI, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    for tool in ("openssl", "osslsigncode", "softhsm2-util", "wine", "wineserver", "wineboot"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(signing)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
