#!/usr/bin/env bash
# The Debian package made by scripts/package, unpacked into a throwaway root
# (dpkg-deb -x): every installed file in place, the program's version, the
# system settings file found where the package put it, and a folder
# converted by the installed program with the bytes of its one-file mode.
#   installed_package_test.sh PACKAGE_FOLDER SOURCE_TREE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/package_test_common.sh"
root="$work"

dpkg-deb -x "$deb" "$root/install"
inst="$root/install"
for file in usr/bin/clarovex etc/xdg/clarovex/clarovex.ini usr/share/man/man1/clarovex.1.gz \
    usr/share/bash-completion/completions/clarovex usr/share/applications/clarovex.desktop \
    usr/share/icons/hicolor/256x256/apps/clarovex.png \
    usr/share/metainfo/org.clarovex.clarovex.metainfo.xml usr/share/doc/clarovex/copyright; do
    [[ -f "$inst/$file" ]] || fail "$file is not in the package"
done
[[ ! -e "$inst/usr/bin/clarovex.INI" ]] || fail "a settings file was installed beside the program"
dpkg-deb -f "$deb" Depends | grep -q libjpeg || fail "no dependency on libjpeg: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/xdg/clarovex/clarovex.ini ||
    fail "the system settings file is not a configuration file of the package"
# The licence: a machine-readable copyright file whose every Files paragraph
# names a licence that has its own paragraph, and the same licence in the metainfo.
copyright="$inst/usr/share/doc/clarovex/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no paragraph for every file"
while read -r licence; do
    grep -qx "License: $licence" <(awk '/^Files:/{f=1} /^$/{f=0} !f' "$copyright") ||
        fail "the licence $licence has no paragraph of its own in the copyright file"
done < <(awk '/^Files:/{f=1} /^$/{f=0} f && /^License:/{print $2}' "$copyright")
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$inst/usr/share/metainfo/org.clarovex.clarovex.metainfo.xml" || fail "metainfo licence"
zcat "$inst/usr/share/man/man1/clarovex.1.gz" | grep -q '^\.TH CLAROVEX 1' || fail "man page"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$inst/usr/share/metainfo/org.clarovex.clarovex.metainfo.xml" >/dev/null ||
        fail "metainfo does not validate"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$inst/usr/share/applications/clarovex.desktop" | grep -v hint: | grep . &&
        fail "desktop entry does not validate"
fi

export HOME="$root/home" XDG_CONFIG_DIRS="$inst/etc/xdg"
unset XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
program="$inst/usr/bin/clarovex"
version="$("$program" --version)"
[[ "$version" == "clarovex "* ]] || fail "--version printed: $version"
"$program" --print-settings | grep -qxF "; Settings file: $inst/etc/xdg/clarovex/clarovex.ini" ||
    fail "the installed system settings file is not the one read"

mkdir -p "$root/scans/sub" "$root/one"
cp "$source_tree/samples/seal.jpg" "$root/scans/a.jpg"
cp "$source_tree/samples/seal.jpg" "$root/scans/sub/b.JPG"
cp "$source_tree/samples/seal.jpg" "$root/one/seal.jpg"
"$program" -q -r -o "$root/out" "$root/scans" || fail "the folder conversion failed"
"$program" "$root/one/seal.jpg" || fail "the one-file conversion failed"
for out in out/a_TR.PNG out/sub/b_TR.PNG; do
    cmp -s "$root/$out" "$root/one/seal_TR.PNG" || fail "$out differs from the one-file output"
done
echo "$deb: installed files, $version, settings and a folder conversion checked"
