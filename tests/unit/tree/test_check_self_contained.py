"""tools/check-self-contained: each kind of reference to outside the tree is
found in a small planted checkout, legitimate paths are not, and the files
git does not track (build folders) are not read."""

import importlib.machinery
import importlib.util
import pathlib
import subprocess
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECKER = HERE.parents[2] / "tools" / "check-self-contained"

loader = importlib.machinery.SourceFileLoader("check_self_contained", str(CHECKER))
spec = importlib.util.spec_from_loader("check_self_contained", loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)


# The outside folders the planted cases name, spelt in parts so that this
# file does not name them itself.
SHARED = "/".join(("..", "shared"))
WORK = "/" + "work"


class CheckText(unittest.TestCase):
    ROOT = pathlib.Path("/nonexistent-root/checkout")

    def findings(self, rel, text, root=None):
        return check.check_text(rel, text, root or self.ROOT)

    def test_found(self):
        rows = [
            ("cmake shared folder", "url/CMakeLists.txt", 'set(d "${CMAKE_SOURCE_DIR}/' + SHARED + '/testdata/url")'),
            ("cmake climbs from the top", "CMakeLists.txt", "include(${PROJECT_SOURCE_DIR}/../other/x.cmake)"),
            ("cmake climbs from its folder", "a/CMakeLists.txt", "add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/../../x)"),
            ("cmake bare relative", "a/CMakeLists.txt", "add_subdirectory(../../elsewhere)"),
            ("cmake machine path", "url/CMakeLists.txt", 'if(EXISTS "' + WORK + '/shared/testdata/url/x.json")'),
            ("cmake home folder", "CMakeLists.txt", "set(SDK /home/builder/sdk)"),
            ("presets", "CMakePresets.json", '"toolchainFile": "${sourceDir}/../toolchains/x.cmake"'),
            ("shell script folder", "tools/run", '#!/bin/sh\ncd "$(dirname "$0")/../.."'),
            ("shell machine path", "tools/run", "#!/bin/bash\ndata=/opt/mistlane/testdata"),
            ("python __file__ parents", "tests/x/t.py", 'DATA = pathlib.Path(__file__).resolve().parents[3] / "d"'),
            ("python dirname", "tests/t.py", 'D = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")'),
            ("python machine path", "tests/t.py", 'DATA = "/root/testdata/webview2"'),
            ("c include above", "src/a.cpp", '#include "../../outside/x.hpp"'),
            ("c include absolute", "src/a.cpp", "#include </srv/sdk/include/x.h>"),
            ("c shared", "tests/a_test.cpp", 'const char* d = "' + SHARED + '/testdata";'),
            ("c build machine data", "tests/a_test.cpp", 'std::ifstream in("' + WORK + '/shared/testdata/url/x.json");'),
            ("c build machine folder", "tests/a_test.cpp", '#define DATA "/builds/ci/testdata"'),
            ("any file: the checkout's own folders", "README.md", "data in /nonexistent-root/shared"),
        ]
        for name, rel, text in rows:
            with self.subTest(name):
                self.assertTrue(self.findings(rel, text + "\n"), f"{rel}: {text}")

    def test_not_found(self):
        rows = [
            ("cmake inside", "a/b/CMakeLists.txt", "include(${CMAKE_CURRENT_SOURCE_DIR}/../../cmake/x.cmake)"),
            ("cmake from a variable", "cmake/brotli.cmake", "get_filename_component(dir ${dir}/../.. ABSOLUTE)"),
            ("cmake system program", "tests/CMakeLists.txt", "add_test(NAME t COMMAND /usr/bin/python3 x.py)"),
            ("shell script folder, one up", "tools/run", '#!/bin/sh\ncd "$(dirname "$0")/.."'),
            ("shell system paths", "tools/run", "#!/bin/sh\nexec 2>/dev/null; cat /proc/self/status; ls /tmp/x /etc/os-release"),
            ("python one up", "tools/x/t.py", 'TOP = pathlib.Path(__file__).resolve().parents[2]'),
            ("python url paths", "tests/e2e/t.py", 'server.get("/downloads/file.txt"); p = home + "/cache"'),
            ("python urls", "tests/e2e/t.py", 'URL = "https://example.test/home/work"'),
            ("c path test input", "tests/unit/paths_test.cpp", '{"posix", "/home/u/.profile", "/home/u"},'),
            ("c path test inputs", "tests/unit/paths_test.cpp", '{"/srv/www/a.gz", "/media/dl", "/opt/x", "/root/.y"},'),
            ("c url path", "bench/b.cpp", '"https://app.example/workspace/8f3c/projects/"'),
            ("c include inside", "src/a/b.cpp", '#include "../c.hpp"'),
            ("markdown system path", "README.md", "runs /usr/bin/python3 and writes to /tmp"),
            ("comment in cmake", "a/CMakeLists.txt", "# one could use ../../x here"),
        ]
        for name, rel, text in rows:
            with self.subTest(name):
                self.assertEqual(self.findings(rel, text + "\n"), [], f"{rel}: {text}")

    def test_checkout_under_a_common_folder(self):
        # A clone in /tmp/ci/clone: "/tmp" alone is no trace of the machine,
        # "/tmp/ci" is.
        root = pathlib.Path("/tmp/ci/clone")
        self.assertEqual(self.findings("tests/a_test.cpp", 'f("/tmp/x");\n', root), [])
        self.assertTrue(self.findings("tests/a_test.cpp", 'f("/tmp/ci/data");\n', root))

    def test_line_numbers(self):
        text = "ok\nset(a " + WORK + "/x)\nok\n"
        self.assertEqual([n for n, _ in self.findings("CMakeLists.txt", text)], [2])


class CheckTree(unittest.TestCase):
    def test_planted_checkout(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp) / "clone"
            (root / "url").mkdir(parents=True)
            (root / "build").mkdir()
            (root / "url" / "CMakeLists.txt").write_text('set(d "${CMAKE_SOURCE_DIR}/' + SHARED + '/url")\n')
            (root / "README.md").write_text(f"built in {root}\n")
            (root / "build" / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n")
            (root / "link").symlink_to("/usr/share/doc")
            subprocess.run(["git", "init", "-q", str(root)], check=True)
            subprocess.run(["git", "-C", str(root), "add", "url", "README.md", "link"], check=True)
            problems = check.check_tree(root)
            self.assertEqual(len([p for p in problems if p.startswith("url/CMakeLists.txt:1:")]), 2, problems)
            self.assertTrue(any(p.startswith("README.md:1:") for p in problems), problems)
            self.assertTrue(any(p.startswith("link:") for p in problems), problems)
            self.assertFalse(any(p.startswith("build/") for p in problems), problems)

    def test_clean_checkout_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "tools").mkdir()
            (root / "tools" / "run").write_text('#!/bin/sh\ncd "$(dirname "$0")/.." && exec /usr/bin/env true\n')
            self.assertEqual(check.check_tree(root), [])
            self.assertEqual(check.main(["check", str(root)]), 0)


if __name__ == "__main__":
    unittest.main()
