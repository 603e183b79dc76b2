#!/usr/bin/env python3
# What scripts/test.sh shows once ctest has run, read from ctest's JUnit file:
#   junit_report.py PRESET JUNIT_FILE SECONDS LOG
# Each failing test with the last 60 lines of its output, then "PRESET: N passed, M failed"
# (", K skipped" behind it) alone on its line, then "PRESET: the tests took SECONDS s" with
# "; failed: a, b" behind it. As ctest counts them, a test it could not run (its program
# missing, a fixture that failed) has failed, a test that skipped itself is skipped, and a
# disabled test is not counted. Without a readable file that names a test, the summary line
# says so and names LOG, ctest's own report.
import sys
import xml.etree.ElementTree as ET

SKIPPED_ITSELF = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION_MATCHED")
OUTPUT_LINES = 60


def outcome(case):
    status = case.get("status")
    if status == "run":
        return "passed"
    if status == "disabled":
        return None
    if status == "notrun":
        skipped = case.find("skipped")
        message = skipped.get("message", "") if skipped is not None else ""
        if message.startswith(SKIPPED_ITSELF):
            return "skipped"
    return "failed"


def main():
    preset, path, seconds, log = sys.argv[1:5]
    sys.stdout.reconfigure(errors="replace")
    try:
        cases = list(ET.parse(path).getroot().iter("testcase"))
    except (OSError, ET.ParseError):
        cases = []
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    failing = []
    for case in cases:
        result = outcome(case)
        if result is None:
            continue
        counts[result] += 1
        if result == "failed":
            name = case.get("name", "")
            failing.append(name)
            print("\n\033[1m--- %s\033[0m" % name)
            output = case.findtext("system-out") or ""
            for line in output.splitlines()[-OUTPUT_LINES:]:
                print(line)

    if cases:
        line = "%s: %d passed, %d failed" % (preset, counts["passed"], counts["failed"])
        if counts["skipped"]:
            line += ", %d skipped" % counts["skipped"]
        print("\n" + line)
    else:
        print("\n%s: no test summary (see %s)" % (preset, log))
    took = "%s: the tests took %s s" % (preset, seconds)
    if failing:
        took += "; failed: " + ", ".join(failing)
    print(took)


if __name__ == "__main__":
    main()
