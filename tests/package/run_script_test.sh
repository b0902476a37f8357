#!/usr/bin/env bash
# scripts/run on a copy of the sample, once per output format: it says what
# it builds and names the file written, which is there and of that format.
#   run_script_test.sh SOURCE_TREE BUILD_DIR
set -euo pipefail
source_tree="$1"
export CLAROVEX_BUILD_DIR="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# format option : name written : the file's first bytes
cases=(
    "png:seal_TR.PNG:\x89PNG"
    "png8:seal_TR.PNG:\x89PNG"
    "gif:seal_TR.GIF:GIF89a"
    "pdf:seal_TR.PDF:%PDF-"
)
for case in "${cases[@]}"; do
    IFS=: read -r format written magic <<<"$case"
    rm -rf "$work/scans" && mkdir "$work/scans"
    cp "$source_tree/samples/seal.jpg" "$work/scans/"
    # An older output of another format beside it is not the result.
    [[ "$format" != png ]] && printf 'old' >"$work/scans/seal_TR.PNG"
    log="$("$source_tree/scripts/run" "$work/scans/seal.jpg" --format "$format" 2>&1)" ||
        fail "--format $format: scripts/run failed: $log"
    grep -q "^Building " <<<"$log" || fail "--format $format: no build line in: $log"
    result="$(sed -n 's/^Result: //p' <<<"$log")"
    [[ "$result" == "$work/scans/$written" ]] || fail "--format $format: reported '$result': $log"
    head -c "$(printf "%b" "$magic" | wc -c)" "$result" | cmp -s - <(printf "%b" "$magic") ||
        fail "--format $format: $result is not a $format file"
done

# A source that cannot be converted: the program's reason, no result line.
printf 'not a scan' >"$work/scans/bad.jpg"
if log="$("$source_tree/scripts/run" "$work/scans/bad.jpg" 2>&1)"; then
    fail "a broken source passed: $log"
fi
grep -q "^Result:" <<<"$log" && fail "a result was reported for a broken source: $log"
echo "scripts/run reported the output of every format"
