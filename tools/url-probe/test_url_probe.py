#!/usr/bin/python3
"""Runs url-probe on a few JSON lines and checks each answer line."""
import json
import subprocess
import sys

probe = sys.argv[1]

cases = [
    (b'"https://Example.ORG:443/a/../b?q#f"',
     {"href": "https://example.org/b?q#f", "origin": "https://example.org", "protocol": "https:",
      "username": "", "password": "", "host": "example.org", "hostname": "example.org", "port": "",
      "pathname": "/b", "search": "?q", "hash": "#f"}),
    (b'["../c?x", "http://u:p@h:8080/a/b"]',
     {"href": "http://u:p@h:8080/c?x", "origin": "http://h:8080", "protocol": "http:",
      "username": "u", "password": "p", "host": "h:8080", "hostname": "h", "port": "8080",
      "pathname": "/c", "search": "?x", "hash": ""}),
    (b'""', {"failure": "relative URL without a base"}),
    (b'"http://localhost:99999/"', {"failure": "invalid port number"}),
    (b'["x", "not a url"]', {"failure": "invalid base URL"}),
    # An unpaired surrogate escape and raw invalid UTF-8 both become U+FFFD.
    (b'"https://h/\\ud800"', "https://h/%EF%BF%BD"),
    (b'"https://h/\xff?\xc3"', "https://h/%EF%BF%BD?%EF%BF%BD"),
    (b'42', {"error": "expected a string or an array [input, base]"}),
    (b'["a"]', {"error": "expected a string or an array [input, base]"}),
    (b'"unterminated', {"error": "unterminated string at offset 13"}),
]

stdin = b"".join(line + b"\n" for line, _ in cases)
run = subprocess.run([probe], input=stdin, capture_output=True, timeout=30)
if run.returncode != 0:
    sys.exit(f"url-probe exited with {run.returncode}: {run.stderr.decode(errors='replace')}")
lines = run.stdout.split(b"\n")
if lines and lines[-1] == b"":
    lines.pop()
if len(lines) != len(cases):
    sys.exit(f"expected {len(cases)} lines, got {len(lines)}:\n{run.stdout.decode(errors='replace')}")

failed = 0
for (line, expected), got_line in zip(cases, lines):
    got = json.loads(got_line)
    if isinstance(expected, str):
        ok = got.get("href") == expected
    else:
        ok = got == expected
        # Component order is the one documented for the tool.
        if ok and "href" in expected:
            ok = list(got.keys()) == list(expected.keys())
    if not ok:
        failed += 1
        print(f"FAIL {line!r}: expected {expected!r}, got {got_line.decode(errors='replace')}")
print(f"url-probe: {len(cases) - failed} of {len(cases)} lines as expected")
sys.exit(1 if failed else 0)
