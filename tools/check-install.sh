#!/usr/bin/env bash
# Checks the program as a desktop installs it: the install into a DESTDIR (desktop entry, MIME
# type, metainfo, man pages), the Debian package's file list against that install, lintian on the
# package (errors and warnings fail), then the package itself installed with apt-get, started from
# the PATH, and purged without a trace.
# Installs and removes the package olvanteramiskorpelun on this machine (root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
package=olvanteramiskorpelun

fail() { echo "check-install: $*" >&2; exit 1; }
# Another apt-get may hold the dpkg lock on a busy machine: every apt-get here waits for it.
apt=(apt-get -o DPkg::Lock::Timeout=300)
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }

work="$(mktemp -d)"
cleanup() {
    rm -rf "$work"
    # A failed run must not leave the package on the machine.
    if installed; then $sudo "${apt[@]}" purge -y -qq "$package" >/dev/null || true; fi
}
trap cleanup EXIT

tools/deps.sh
# A system-wide copy would answer the MIME queries below in place of the DESTDIR's.
if installed; then $sudo "${apt[@]}" purge -y -qq "$package" >/dev/null; fi

# Warnings are errors here when CI asks (KEL_WERROR=ON), as in its other build trees.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKEL_WERROR="${KEL_WERROR:-OFF}"
cmake --build build -j"$(nproc)"
# The version as the build has it from the project, and the package named after it.
version="$(sed -n 's/^#define KEL_VERSION "\(.*\)"$/\1/p' build/generated/kelconfig.h)"
[ -n "$version" ] || fail "no version in build/generated/kelconfig.h"
deb="$root/build/${package}_${version}_amd64.deb"
dest="$work/dest"
DESTDIR="$dest" cmake --install build --prefix /usr
share="$dest/usr/share"
for file in bin/olvanteramiskorpelun share/applications/$package.desktop \
    share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$package.png \
    share/mime/packages/$package.xml share/man/man1/$package.1.gz \
    share/metainfo/org.olvanteramiskorpelun.Olvanteramiskorpelun.metainfo.xml \
    share/doc/$package/README.md share/doc/$package/copyright share/doc/$package/changelog.gz; do
    [ -f "$dest/usr/$file" ] || fail "not installed: /usr/$file"
done
[ -x "$dest/usr/bin/kel" ] && [ -f "$share/man/man1/kel.1.gz" ] || fail "kel not installed"
[ -x "$dest/usr/libexec/$package/kel-worker" ] || fail "kel-worker not installed"
[ -f "$dest/usr/libexec/$package/kelplayback.so" ] || fail "the window's playback not installed"
# What was installed, before the MIME cache below adds its own files beside it.
(cd "$dest" && find . ! -type d) | sed 's|^\./|/|' | sort >"$work/install.list"

echo "== desktop entry"
out="$(desktop-file-validate "$share/applications/$package.desktop" 2>&1)" || fail "$out"
[ -z "$out" ] || fail "desktop-file-validate: $out"

echo "== AppStream metainfo"
appstreamcli validate --no-net "$share/metainfo/org.olvanteramiskorpelun.Olvanteramiskorpelun.metainfo.xml"

echo "== MIME type"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<kel_vst_list/>\n' >"$work/list.kel"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<kel_vst_list>\n<vst name="a"/>\n</kel_vst_list>\n' \
    >"$work/list.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<other/>\n' >"$work/other.xml"
# Without a desktop named, xdg-mime asks the shared MIME database directly (through mimetype).
query() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        XDG_DATA_HOME="$work/no-home" XDG_DATA_DIRS="$share:/usr/share" xdg-mime query filetype "$1"
}
for file in list.kel list.xml; do
    type="$(query "$work/$file")"
    [ "$type" = application/x-olvanteramiskorpelun-list ] || fail "$file is $type"
done
# The rule must not claim every XML file.
type="$(query "$work/other.xml")"
[ "$type" = application/xml ] || fail "other.xml is $type"

echo "== man pages"
for page in "$share"/man/man1/{olvanteramiskorpelun,kel}.1.gz; do
    zcat "$page" | grep -q "^\.TH .* $version\"" || fail "$page does not name version $version"
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== package contents"
(cd build && cpack -G DEB)
[ -f "$deb" ] || fail "no $deb"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/package.list"
diff -u "$work/install.list" "$work/package.list" || fail "the package differs from the install"

echo "== lintian"
# Errors and warnings fail; a root run's own notice about privileges is not about the package.
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] || fail "lintian does not accept $deb"

echo "== installed from the package"
DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y -qq --no-install-recommends "$deb"
cd "$work"
[ "$(command -v olvanteramiskorpelun)" = /usr/bin/olvanteramiskorpelun ] || fail "not on the PATH"
[ "$(olvanteramiskorpelun --version)" = "olvanteramiskorpelun $version" ] || fail "wrong --version"
[ "$(kel --version)" = "kel $version" ] || fail "kel --version"
# The installed command line finds its installed worker.
plugin=$(ls /usr/lib/vst/*.so 2>/dev/null | head -n 1 || true)
if [ -n "$plugin" ]; then
    kel info "$plugin" --json | grep -q '"kind": *"plugin"' || fail "kel info through the worker"
fi
# Still running after 5 s: the window came up and waits for the user.
status=0
timeout 5 env QT_QPA_PLATFORM=offscreen olvanteramiskorpelun || status=$?
[ "$status" -eq 124 ] || fail "the window program ended with $status instead of running"

echo "== purged"
$sudo "${apt[@]}" purge -y -qq "$package"
installed && fail "still installed"
left=()
while read -r file; do
    if [ -e "$file" ] || [ -L "$file" ]; then left+=("$file"); fi
done <"$work/package.list"
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
for dir in /usr/share/doc/$package /usr/libexec/$package; do
    [ ! -e "$dir" ] || fail "left behind: $dir"
done
echo "check-install: all good"
