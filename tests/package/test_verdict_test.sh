#!/usr/bin/env bash
# scripts/test_verdict.py on a report with one test of each outcome
# (tests/data/test_verdict): the counts, each failure, each skip's reason.
#   test_verdict_test.sh SOURCE_TREE
set -euo pipefail
source_tree="$1"
verdict="$(python3 "$source_tree/scripts/test_verdict.py" release \
    "$source_tree/tests/data/test_verdict/report.xml")"
expected=(
    "release: 1 passed, 2 failed, 3 skipped"
    "  FAILED  Gif.Fails (failed)"
    "  FAILED  missing_program (not run: Unable to find executable)"
    "  skipped Stream.AsRoot: root ignores folder permissions"
    "  skipped office_placed_size: skipped: needs LibreOffice (soffice) and pdfimages"
    "  skipped Silent.Skip: no reason given"
    "counts: 1 2 3"
)
if [[ "$verdict" != "$(printf '%s\n' "${expected[@]}")" ]]; then
    echo "FAIL: the verdict was:"
    echo "$verdict"
    exit 1
fi
echo "the verdict counts and explains every outcome"
