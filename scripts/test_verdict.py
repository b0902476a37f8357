#!/usr/bin/env python3
"""Sums up a CTest run from its JUnit report (ctest --output-junit) in a few lines.

    test_verdict.py SUITE REPORT.xml

Prints "SUITE: N passed, N failed, N skipped", then one line per failed test and
per skipped test, each skip with its reason: the message a GoogleTest skip gave,
or the last line a script printed before it exited with the skip code. A test
CTest did not run for any other cause (its program missing) counts as failed.
The last line is "counts: PASSED FAILED SKIPPED" for scripts/test to add up.
"""
import sys
import xml.etree.ElementTree as ET

# The skips CTest was told about (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION).
INTENDED_SKIPS = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION_MATCHED")


def skip_reason(output):
    lines = [line.strip() for line in output.splitlines()]
    # GoogleTest: "file:line: Skipped", the message, then "[  SKIPPED ] name".
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                if text:
                    message.append(text)
            if message:
                return " ".join(message)
    said = [line for line in lines if line]
    return said[-1] if said else "no reason given"


def shorten(text, width=160):
    return text if len(text) <= width else text[: width - 3] + "..."


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    suite, report = argv[1], argv[2]
    passed, failed, skipped = [], [], []
    for case in ET.parse(report).getroot().iter("testcase"):
        name = case.get("name", "?")
        status = case.get("status")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if status == "run":
            passed.append(name)
        elif skip is not None and skip.get("message", "").startswith(INTENDED_SKIPS):
            skipped.append((name, skip_reason(output)))
        elif skip is not None:
            failed.append((name, "not run: " + (skip.get("message") or "no reason given")))
        else:
            failed.append((name, "failed"))
    print(f"{suite}: {len(passed)} passed, {len(failed)} failed, {len(skipped)} skipped")
    for name, why in failed:
        print(f"  FAILED  {name} ({why})")
    for name, why in skipped:
        print(f"  skipped {name}: {shorten(why)}")
    print(f"counts: {len(passed)} {len(failed)} {len(skipped)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
