# Sourced by the package tests: "$1" is the folder scripts/package wrote the
# package to, "$2" the source tree. Sets deb, source_tree and work (a
# temporary folder removed at exit) and defines fail; ends the test as
# skipped (77) when no package has been made.
package_dir="$1"
source_tree="$2"
deb="$(ls "$package_dir"/clarovex_*.deb 2>/dev/null | head -n 1 || true)"
if [[ -z "$deb" ]]; then
    echo "No package in $package_dir: scripts/package makes it (scripts/test does)."
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
