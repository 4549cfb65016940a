#!/usr/bin/env python3
"""Prints each failed test of a ctest JUnit file: its name, its time and the
last lines of its output. check.sh prints this last, so that a failure is seen
at the end of a long log. Usage: failed_tests.py FILE [LINES]"""
import sys
import xml.etree.ElementTree as ET


def main():
    path = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as error:
        print(f"no test results in {path}: {error}")
        return
    for case in cases:
        failed = case.find("failure") is not None or case.get("status") == "fail"
        if not failed:
            continue
        output = case.findtext("system-out") or ""
        tail = output.rstrip("\n").splitlines()[-lines:]
        seconds = float(case.get("time") or 0)
        print(f"\n---- failed: {case.get('name')} ({seconds:.1f} s), "
              f"its last {len(tail)} lines")
        for line in tail:
            print(f"  {line}")


if __name__ == "__main__":
    main()
