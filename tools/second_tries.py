#!/usr/bin/env python3
"""Lists the tests of a `ctest --repeat until-pass:N` log that failed first and
then passed, with the output of their first failure.

    tools/second_tries.py CTEST_LOG

Prints nothing when every test passed at its first attempt."""
import re
import sys

RESULT = re.compile(r"^(?:\s*\d+/\d+)?\s*Test\s+#(\d+): (\S+) \.*\s*(.*?)\s+[\d.]+ sec\s*$")
START = re.compile(r"^\s*(?:Start\s+\d+:|\d+/\d+ Test\s+#|Test\s+#)")


def main(path):
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    first_failure = {}  # name -> (result, output lines)
    passed_later = []
    i = 0
    while i < len(lines):
        m = RESULT.match(lines[i])
        i += 1
        if not m:
            continue
        name, result = m.group(2), m.group(3).strip()
        if "***" in result:
            output = []
            while i < len(lines) and not START.match(lines[i]):
                output.append(lines[i])
                i += 1
            first_failure.setdefault(name, (result, output))
        elif result == "Passed" and name in first_failure and name not in passed_later:
            passed_later.append(name)
    if not passed_later:
        return 0
    print("\n=== Tests that passed only on their second attempt (each is a fault to find) ===")
    for name in passed_later:
        result, output = first_failure[name]
        print("--- %s: first attempt %s" % (name, result))
        for line in output[-60:]:
            print("    " + line)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
