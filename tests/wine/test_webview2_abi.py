#!/usr/bin/python3
"""Our WebView2 declarations (window-shell/win32/*.hpp) against the published
interface facts of the SDK (tests/fixtures/webview2/interfaces.json):

- every interface we declare exists there, continues the same interface, and
  lists its methods in the published vtable order: a prefix of the list, the
  whole list when one of our declarations continues it;
- every method declared with a real signature (the methods we call or
  implement) takes the published parameter types, in order; the placeholder
  slots (MISTLANE_WV2_SLOT) only keep their place;
- every IID constant is named by an iid_of<> specialisation and equals the
  published uuid of that interface, whose base matches too;
- every function type of a DLL export (`using ..._fn = HRESULT(STDAPICALLTYPE*)
  (...)`: the loader's and the runtime client's exports) takes the parameter
  types listed under "exports".

A declaration the checker does not understand is a failure, not a skip. The
second test case shows that each kind of drift is caught, on altered copies
of the headers.

Usage: test_webview2_abi.py HEADER_DIR INTERFACES_JSON
"""

import json
import pathlib
import re
import sys
import unittest

HEADERS = pathlib.Path()
FACTS = pathlib.Path()

# Our spellings of the SDK's types.
ALIASES = {"event_token": "EventRegistrationToken", "colour": "COREWEBVIEW2_COLOR", "PCWSTR": "LPCWSTR"}
# COREWEBVIEW2_* names that are structures; every other one is an enum, which
# has the size of an int and which we declare as int.
SDK_STRUCTS = {"COREWEBVIEW2_COLOR", "COREWEBVIEW2_PHYSICAL_KEY_STATUS", "COREWEBVIEW2_MATRIX_4X4"}


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def normalise_type(text: str) -> str:
    """'const X *' -> 'X*'; top-level const and namespaces dropped."""
    t = re.sub(r"\b\w+::", "", text)
    t = re.sub(r"\bconst\b", " ", t)
    t = re.sub(r"\s*\*\s*", "*", t)
    t = " ".join(t.split())
    base = t.rstrip("*")
    return ALIASES.get(base, base) + t[len(base):]


def param_types(params: str) -> list[str]:
    """The types of a parameter list, names dropped: IDL attributes in
    brackets are removed first (they may hold commas)."""
    params = re.sub(r"\[[^\]]*\]", " ", params).strip()
    if params in ("", "void"):
        return []
    types = []
    for p in params.split(","):
        words = p.replace("*", "* ").split()
        if len(words) < 2:
            raise ValueError(f"parameter without a name: {p.strip()!r}")
        types.append(normalise_type(" ".join(words[:-1])))
    return types


def same_type(ours: str, sdk: str) -> bool:
    if ours == sdk:
        return True
    stars = len(ours) - len(ours.rstrip("*"))
    sdk_base = sdk.rstrip("*")
    return (ours.rstrip("*") == "int" and len(sdk) - len(sdk_base) == stars
            and sdk_base.startswith("COREWEBVIEW2_") and sdk_base not in SDK_STRUCTS)


METHOD = re.compile(r"^virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*)\)\s*=\s*0$", re.S)
SLOT = re.compile(r"^MISTLANE_WV2_SLOT\s*\(\s*(\w+)\s*\)$")
GUID = re.compile(r"inline\s+constexpr\s+GUID\s+(\w+)\s*=\s*\{\s*0x([0-9a-fA-F]+)\s*,\s*0x([0-9a-fA-F]+)\s*,"
                  r"\s*0x([0-9a-fA-F]+)\s*,\s*\{([^}]*)\}\s*\}\s*;")
EXPORT_FN = re.compile(r"using\s+(\w+)\s*=\s*HRESULT\s*\(\s*STDAPICALLTYPE\s*\*\s*\)\s*\((.*?)\)\s*;", re.S)
# Which export each function type of ours is for: (DLL, export).
EXPORTS = {
    "create_environment_with_options_fn": ("WebView2Loader.dll", "CreateCoreWebView2EnvironmentWithOptions"),
    "get_available_browser_version_fn": ("WebView2Loader.dll", "GetAvailableCoreWebView2BrowserVersionString"),
    "create_environment_internal_fn": ("EmbeddedBrowserWebView.dll", "CreateWebViewEnvironmentWithOptionsInternal"),
}
IID_OF = re.compile(r"template\s*<>\s*struct\s+iid_of\s*<\s*(?:webview2::)?(\w+)\s*>\s*\{(.*?)\}\s*;", re.S)


def parse(texts: dict[str, str]):
    """Interfaces {name: (base, [(method, params or None)])}, GUID constants
    {name: uuid} and iid_of mappings {interface: (constant, base or None)}
    from the header texts; `problems` for what could not be read."""
    interfaces, guids, mapping, problems = {}, {}, {}, []
    for file, raw in texts.items():
        text = strip_comments(raw)
        for m in GUID.finditer(text):
            data = [b.strip() for b in m.group(5).split(",") if b.strip()]
            if len(data) != 8 or not all(re.fullmatch(r"0x[0-9a-fA-F]{1,2}", b) for b in data):
                problems.append(f"{file}: {m.group(1)}: not eight bytes")
                continue
            tail = "".join("%02x" % int(b, 16) for b in data)
            guids[m.group(1)] = "%08x-%04x-%04x-%s-%s" % (int(m.group(2), 16), int(m.group(3), 16),
                                                          int(m.group(4), 16), tail[:4], tail[4:])
        for m in IID_OF.finditer(text):
            body = m.group(2)
            value = re.search(r"value\s*=\s*(?:webview2::)?(\w+)\s*;", body)
            base = re.search(r"using\s+base\s*=\s*(?:webview2::)?(\w+)\s*;", body)
            if not value:
                problems.append(f"{file}: iid_of<{m.group(1)}> names no IID")
                continue
            mapping[m.group(1)] = (value.group(1), base.group(1) if base else None)
        for m in re.finditer(r"\bstruct\s+(ICoreWebView2\w*)\s*:\s*(?:public\s+)?(\w+)\s*\{", text):
            name, base = m.group(1), m.group(2)
            depth, i = 1, m.end()
            while depth and i < len(text):
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            body = text[m.end():i - 1]
            methods = []
            for statement in (s.strip() for s in body.split(";")):
                if not statement:
                    continue
                if (sm := SLOT.match(statement)):
                    methods.append((sm.group(1), None))
                elif (mm := METHOD.match(statement)):
                    methods.append((mm.group(1), " ".join(mm.group(2).split())))
                else:
                    problems.append(f"{file}: {name}: not a method or slot: {statement[:80]!r}")
            if name in interfaces:
                problems.append(f"{file}: {name} declared twice")
            interfaces[name] = (base, methods)
    return interfaces, guids, mapping, problems


def check_exports(texts: dict[str, str], exports: dict) -> list[str]:
    problems, seen = [], set()
    for file, raw in texts.items():
        for m in EXPORT_FN.finditer(strip_comments(raw)):
            alias, params = m.group(1), " ".join(m.group(2).split())
            seen.add(alias)
            if alias not in EXPORTS:
                problems.append(f"{file}: {alias}: names no export this check knows")
                continue
            dll, name = EXPORTS[alias]
            published = exports.get(dll, {}).get(name)
            if published is None:
                problems.append(f"{alias}: {dll} {name} is not in the facts")
                continue
            try:
                ours, theirs = param_types(params), param_types(published)
            except ValueError as e:
                problems.append(f"{alias}: {e}")
                continue
            if len(ours) != len(theirs) or not all(same_type(o, t) for o, t in zip(ours, theirs)):
                problems.append(f"{alias} ({name}): ({', '.join(ours)}), the facts have ({', '.join(theirs)})")
    for alias in sorted(set(EXPORTS) - seen):
        problems.append(f"{alias}: not declared")
    return problems


def check(texts: dict[str, str], facts: dict, exports: dict | None = None) -> list[str]:
    interfaces, guids, mapping, problems = parse(texts)
    if exports is not None:
        problems += check_exports(texts, exports)
    if not interfaces:
        problems.append("no interface declarations found")
    continued = {base for base, _ in interfaces.values()}
    for name, (base, methods) in sorted(interfaces.items()):
        sdk = facts.get(name)
        if sdk is None:
            problems.append(f"{name}: not an interface of the SDK")
            continue
        if base != sdk["base"]:
            problems.append(f"{name}: continues {base}, the SDK says {sdk['base']}")
        published = sdk["methods"]
        names = [n for n, _ in methods]
        if names != [m["name"] for m in published[:len(names)]]:
            for slot, (ours, theirs) in enumerate(zip(names, [m["name"] for m in published])):
                if ours != theirs:
                    problems.append(f"{name}: method {slot} is {ours}, the SDK has {theirs}")
                    break
            else:
                problems.append(f"{name}: {len(names)} methods, the SDK has {len(published)}")
        elif name in continued and len(names) != len(published):
            problems.append(f"{name}: {len(names)} of its {len(published)} methods declared, but an interface "
                            f"continues it, so every slot counts")
        for (method, params), sdk_method in zip(methods, published):
            if params is None or method != sdk_method["name"]:
                continue
            try:
                ours, theirs = param_types(params), param_types(sdk_method["params"])
            except ValueError as e:
                problems.append(f"{name}::{method}: {e}")
                continue
            if len(ours) != len(theirs) or not all(same_type(o, t) for o, t in zip(ours, theirs)):
                problems.append(f"{name}::{method}({', '.join(ours)}): the SDK has ({', '.join(theirs)})")
    named = set()
    for interface, (constant, base) in sorted(mapping.items()):
        named.add(constant)
        sdk = facts.get(interface)
        if sdk is None:
            problems.append(f"iid_of<{interface}>: not an interface of the SDK")
            continue
        if constant not in guids:
            problems.append(f"iid_of<{interface}>: {constant} is not declared")
        elif guids[constant] != sdk["uuid"].lower():
            problems.append(f"{constant} ({interface}) is {guids[constant]}, the SDK has {sdk['uuid']}")
        if base is not None and base != sdk["base"]:
            problems.append(f"iid_of<{interface}>: base {base}, the SDK says {sdk['base']}")
        if base is None and sdk["base"] != "IUnknown":
            problems.append(f"iid_of<{interface}>: names no base, the SDK says {sdk['base']}")
        if interface in interfaces and base is not None and interfaces[interface][0] != base:
            problems.append(f"iid_of<{interface}>: base {base}, the declaration continues {interfaces[interface][0]}")
    for constant in sorted(set(guids) - named):
        problems.append(f"{constant}: no iid_of<> names its interface, so its uuid cannot be checked")
    return problems


def header_texts(folder: pathlib.Path) -> dict[str, str]:
    return {p.name: p.read_text(encoding="utf-8") for p in sorted(folder.glob("*.hpp"))}


class webview2_abi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        everything = json.loads(FACTS.read_text(encoding="utf-8"))
        cls.facts = everything["interfaces"]
        cls.exports = everything["exports"]
        cls.texts = header_texts(HEADERS)

    def test_declarations_match_the_sdk(self):
        interfaces, guids, mapping, _ = parse(self.texts)
        # What is checked is what the back end uses: not a handful by chance.
        self.assertGreaterEqual(len(interfaces), 40, sorted(interfaces))
        self.assertGreaterEqual(len(guids), 40, sorted(guids))
        called = sum(1 for _, methods in interfaces.values() for _, params in methods if params is not None)
        self.assertGreaterEqual(called, 60)
        self.assertEqual(check(self.texts, self.facts, self.exports), [])

    def test_each_kind_of_drift_is_caught(self):
        # name, file, text to find, its replacement, a word the problem must hold.
        rows = [
            ("two slots swapped", "webview2_abi.hpp",
             "    MISTLANE_WV2_SLOT(get_ZoomFactor);\n    MISTLANE_WV2_SLOT(put_ZoomFactor);\n",
             "    MISTLANE_WV2_SLOT(put_ZoomFactor);\n    MISTLANE_WV2_SLOT(get_ZoomFactor);\n",
             "ICoreWebView2Controller: method 4 is put_ZoomFactor, the SDK has get_ZoomFactor"),
            ("a slot dropped in the middle", "webview2_abi.hpp",
             "    MISTLANE_WV2_SLOT(get_UserAgent);\n", "",
             "ICoreWebView2Settings2: method 0 is put_UserAgent"),
            ("the last slot of a continued interface dropped", "webview2_abi.hpp",
             "    MISTLANE_WV2_SLOT(put_UserAgent);\n", "",
             "ICoreWebView2Settings2: 1 of its 2 methods"),
            ("a parameter of another type", "webview2_abi.hpp",
             "put_Bounds(RECT bounds)", "put_Bounds(RECT* bounds)",
             "ICoreWebView2Controller::put_Bounds(RECT*)"),
            ("a parameter missing", "webview2_abi.hpp",
             "add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,\n"
             "                                                        event_token* token)",
             "add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler)",
             "ICoreWebView2::add_ProcessFailed("),
            ("another base", "webview2_abi.hpp",
             "struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {",
             "struct ICoreWebView2Settings4 : ICoreWebView2Settings2 {",
             "ICoreWebView2Settings4: continues ICoreWebView2Settings2"),
            ("a uuid off by one", "webview2_abi.hpp",
             "0x0528a73b, 0xe92d", "0x0528a73c, 0xe92d", "iid_settings9 (ICoreWebView2Settings9)"),
            ("an IID named for the wrong interface", "webview2_iids.hpp",
             "value = webview2::iid_settings5;", "value = webview2::iid_settings6;",
             "iid_settings6 (ICoreWebView2Settings5)"),
            ("an interface the SDK does not have", "webview2_abi.hpp",
             "struct ICoreWebView2Deferral : IUnknown {", "struct ICoreWebView2Deferal : IUnknown {",
             "ICoreWebView2Deferal: not an interface of the SDK"),
            ("the runtime export's first parameter a BOOL", "webview2_abi.hpp",
             "HRESULT(STDAPICALLTYPE*)(bool check_running_instance,", "HRESULT(STDAPICALLTYPE*)(BOOL check_running_instance,",
             "create_environment_internal_fn (CreateWebViewEnvironmentWithOptionsInternal): (BOOL,"),
            ("a loader export's parameter missing", "webview2_abi.hpp",
             "HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version)",
             "HRESULT(STDAPICALLTYPE*)(LPWSTR* version)",
             "get_available_browser_version_fn (GetAvailableCoreWebView2BrowserVersionString): (LPWSTR*)"),
            ("a declaration that is neither method nor slot", "webview2_abi.hpp",
             "    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;",
             "    virtual void STDMETHODCALLTYPE Complete() = 0;", "ICoreWebView2Deferral: not a method or slot"),
        ]
        for name, file, old, new, expected in rows:
            with self.subTest(name):
                texts = dict(self.texts)
                self.assertIn(file, texts)
                self.assertEqual(texts[file].count(old), 1, f"the text to alter is not in {file} once")
                texts[file] = texts[file].replace(old, new)
                problems = check(texts, self.facts, self.exports)
                self.assertTrue(any(expected in p for p in problems), problems)


def main() -> int:
    global HEADERS, FACTS
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    HEADERS, FACTS = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(webview2_abi)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
