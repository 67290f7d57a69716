#!/usr/bin/env python3
"""Lists the tests that CTest counted as skipped, with the reason each printed.

    test-skips.py [--fail] JUNIT...

Reads the JUnit files written by `ctest --output-junit`; files that do not exist are passed
over (a phase that did not run). Prints how many tests ran and were skipped, then one line per
skipped test. With --fail, exits with 1 when any test was skipped.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest: "file:line: Skipped" then the message, up to the "[  SKIPPED ]" line.
GTEST_REASON = re.compile(r": Skipped\n(.*?)\n?\[  SKIPPED \]", re.S)
# Node's test runner: "ok 2 - name # SKIP reason".
NODE_REASON = re.compile(r"^ok \d+ - (.*) # SKIP ?(.*)$", re.M)


def reason_of(output):
    reasons = [" ".join(m.split()) or "no reason given" for m in GTEST_REASON.findall(output)]
    reasons += [f"{name}: {why or 'no reason given'}" for name, why in NODE_REASON.findall(output)]
    return "; ".join(reasons) or "no reason printed"


def skipped_in(path):
    ran, skipped = 0, []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        ran += 1
        if case.find("skipped") is not None:
            output = case.findtext("system-out") or ""
            skipped.append((case.get("name"), reason_of(output)))
    return ran, skipped


def main(args):
    fail = "--fail" in args
    files = [a for a in args if a != "--fail" and os.path.exists(a)]
    total, skipped = 0, []
    for path in files:
        ran, found = skipped_in(path)
        total += ran
        skipped += found
    print(f"--- skipped tests: {len(skipped)} of {total}")
    for name, reason in skipped:
        print(f"{name}: {reason}")
    return 1 if fail and skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
