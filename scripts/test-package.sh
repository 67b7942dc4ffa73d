#!/usr/bin/env bash
# Checks the Debian package as a user meets it: built from build/, unpacked
# into a temporary root, its programs run from there (the data of a read-only
# copy go to the user's data folder), its menu entries, file type and metadata
# validated, lintian without errors.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

(cd build && rm -f travik_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$src"/build/travik_*_amd64.deb)
echo "package: $deb"

work=$(mktemp -d)
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-package: $*" >&2; exit 1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/travik usr/bin/travik-gmap usr/bin/travik-cli usr/lib/travik/libTravik.so \
         usr/lib/travik/libTravikSim.so usr/share/travik/media/no_previev.jpg usr/share/doc/travik/Travik.pdf \
         usr/lib/udev/rules.d/70-travik.rules usr/share/mime/packages/travik.xml \
         usr/share/icons/hicolor/scalable/apps/travik.svg usr/share/icons/hicolor/48x48/apps/travik.png \
         usr/share/metainfo/example.travik.travik.metainfo.xml; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done

# The command-line program from the unpacked package.
version=$("$root/usr/bin/travik-cli" --version)
[ "$version" = "travik-cli $(dpkg-deb -f "$deb" Version)" ] || fail "travik-cli --version said: $version"
"$root/usr/bin/travik-cli" export tests/fixtures/two_points_comma.trs -o "$work/out.csv"
build/bin/travik-cli export tests/fixtures/two_points_comma.trs -o "$work/built.csv"
[ -s "$work/out.csv" ] && cmp -s "$work/out.csv" "$work/built.csv" || fail "the packaged export differs from the built one"

# The window from a read-only copy: data in $XDG_DATA_HOME/travik, the
# instrument library and the pictures found in the installed folders; a
# SIGTERM closes it as the close box does.
ro=$work/ro
cp -a "$root" "$ro"
chmod -R a-w "$ro"
(cd "$ro" && find . | sort) > "$work/ro.before"
export XDG_DATA_HOME=$work/xdg HOME=$work/home QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p "$HOME"
data=$XDG_DATA_HOME/travik
"$ro/usr/bin/travik" > "$work/travik.log" 2>&1 &
app_pid=$!
for _ in $(seq 600); do
  [ -f "$data/temp/yandex.html" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/travik.log" >&2; fail "travik ended at start"; }
  sleep 0.1
done
[ -d "$data/Traces" ] || fail "no $data/Traces"
[ -f "$data/temp/yandex.html" ] || fail "no map page in $data/temp"
kill -TERM "$app_pid"
rc=0
wait "$app_pid" || rc=$?
app_pid=
[ "$rc" -eq 0 ] || { cat "$work/travik.log" >&2; fail "travik ended with $rc after SIGTERM"; }
grep -q '^N14=1' "$data/Travik.ini" || fail "no settings written to $data/Travik.ini"
[ ! -e "$data/temp" ] || fail "the map page stayed behind after SIGTERM"
(cd "$ro" && find . | sort) | cmp -s - "$work/ro.before" || fail "something was written into the program's folders"

# Menu entries, file type and metadata.
desktop-file-validate "$root"/usr/share/applications/*.desktop
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/travik.xml" "$work/mime/packages/"
update-mime-database "$work/mime" > /dev/null 2>&1
grep -q '^50:application/x-travik-track:\*\.trs$' "$work/mime/globs2" || fail "*.trs is not application/x-travik-track"
for f in "$root"/usr/share/applications/*.desktop; do
  grep -q '^MimeType=application/x-travik-track;$' "$f" || fail "$f does not open track files"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/example.travik.travik.metainfo.xml" > "$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }

# lintian: errors fail, the rest is shown.
lintian_args=(--fail-on error --tag-display-limit 0)
if [ "$(id -u)" -eq 0 ]; then lintian_args+=(--allow-root); fi
lintian "${lintian_args[@]}" "$deb"
echo "package checks passed"
