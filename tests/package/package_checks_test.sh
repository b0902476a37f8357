#!/usr/bin/env bash
# The Debian package made by scripts/package, as a distribution checks it:
# lintian without errors or warnings; hardened, stripped binaries on the
# distribution's C++ runtime; the dependencies no library brings; the
# changelog of its version; a man page that lists every settings key of the
# program with its FILES, ENVIRONMENT and SEE ALSO sections and the release
# date; a desktop entry without hints; and dpkg installing it into a
# temporary root, removing it (its settings file kept) and purging it
# (nothing left).
#   package_checks_test.sh PACKAGE_FOLDER SOURCE_TREE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/package_test_common.sh"
for tool in lintian desktop-file-validate dpkg-parsechangelog readelf; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup --dev)"; exit 1; }
done

# lintian: no error and no warning (its notes about running as root aside).
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
grep -E '^[EW]: ' "$work/lintian" && fail "lintian found errors or warnings"

inst="$work/unpacked"
dpkg-deb -x "$deb" "$inst"
version="$(dpkg-deb -f "$deb" Version)"

# Each binary: PIE and bind-now, fortified calls, no .comment, and the
# distribution's C++ runtime linked rather than a copy.
for binary in usr/bin/clarovex usr/lib/*/clarovex/clarovex_window.so usr/lib/*/clarovex/clarovex_formats.so; do
    file="$(echo "$inst"/$binary)"
    [[ -f "$file" ]] || fail "$binary is not in the package"
    dynamic="$(readelf -d "$file")"
    grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$binary is not linked with -z now"
    grep -q 'NEEDED.*libstdc++\.so' <<<"$dynamic" || fail "$binary does not link the shared C++ runtime"
    # (Whole outputs in variables: grep -q ending a pipe early fails it under pipefail.)
    symbols="$(readelf --dyn-syms -W "$file")"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$binary calls no fortified function"
    sections="$(readelf -S -W "$file")"
    grep -qF ' .comment ' <<<"$sections" && fail "$binary keeps its .comment section"
    grep -qF ' .symtab ' <<<"$sections" && fail "$binary is not stripped"
done
readelf -d "$inst/usr/bin/clarovex" | grep -q 'FLAGS_1.*PIE' || fail "the program is not a PIE"

depends="$(dpkg-deb -f "$deb" Depends)"
for package in fonts-liberation2 qt6-qpa-plugins; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

zcat "$inst/usr/share/doc/clarovex/changelog.gz" >"$work/changelog"
[[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" == "$version" ]] ||
    fail "the changelog's version is not the package's $version"

# The man page: its sections, the release date of the metainfo, every key.
zcat "$inst/usr/share/man/man1/clarovex.1.gz" >"$work/clarovex.1"
for section in FILES ENVIRONMENT "SEE ALSO"; do
    grep -qE "^\.SH \"?$section\"?$" "$work/clarovex.1" || fail "the man page has no $section section"
done
release="$(grep -oP "<release version=\"$version\" date=\"\K[0-9-]+" \
    "$inst/usr/share/metainfo/org.clarovex.clarovex.metainfo.xml")" ||
    fail "the metainfo has no release $version"
grep -qE "^\.TH CLAROVEX 1 \"$release\" \"clarovex $version\"" "$work/clarovex.1" ||
    fail "the man page's date is not the release date $release: $(grep '^\.TH' "$work/clarovex.1")"
keys="$(HOME="$work/home" XDG_CONFIG_DIRS="$work/none" "$inst/usr/bin/clarovex" --print-settings |
    sed -n 's/^\([A-Za-z_]*\)=.*/\1/p')"
[[ -n "$keys" ]] || fail "--print-settings listed no key"
# Under SETTINGS FILE each key is a tag: ".BR Key ..." or ".BR Key1 \", \" Key2 ...".
awk '/^\.SH /{on = ($0 ~ /SETTINGS FILE/)} on && /^\.BR? /' "$work/clarovex.1" |
    tr -s ' ",' '\n' >"$work/tags"
for key in $keys; do
    grep -qxF "$key" "$work/tags" || fail "the man page does not describe the key $key"
done

hints="$(desktop-file-validate "$inst/usr/share/applications/clarovex.desktop" || true)"
[[ -z "$hints" ]] || fail "desktop-file-validate: $hints"

# dpkg into a temporary root: installed, removed with the edited settings
# file kept, purged with nothing left.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
run_dpkg() {
    dpkg --root="$root" --force-not-root --force-depends "$@" >>"$work/dpkg.log" 2>&1 ||
        fail "dpkg $*: $(cat "$work/dpkg.log")"
}
run_dpkg --install "$deb"
[[ "$(dpkg --root="$root" -s clarovex | sed -n 's/^Status: //p')" == "install ok installed" ]] ||
    fail "dpkg does not count the package installed"
cmp -s "$root/usr/bin/clarovex" "$inst/usr/bin/clarovex" || fail "dpkg installed another program"
echo "RGBLevel=210" >>"$root/etc/xdg/clarovex/clarovex.ini"
run_dpkg --remove clarovex
[[ ! -e "$root/usr/bin/clarovex" ]] || fail "the program stayed after removal"
grep -qx "RGBLevel=210" "$root/etc/xdg/clarovex/clarovex.ini" || fail "removal lost the edited settings file"
run_dpkg --purge clarovex
left="$(cd "$root" && find . ! -path './var/lib/dpkg*' ! -type d)"
[[ -z "$left" ]] || fail "purging left: $left"
echo "$deb: lintian clean, hardened, $(wc -w <<<"$keys") keys in the man page, installed and purged"
