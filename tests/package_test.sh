#!/bin/sh
# Builds the Debian package, unpacks it into a scratch root and runs the
# program from there; lintian, where it is installed, must find no error.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"

for file in usr/bin/stripview usr/share/man/man1/stripview.1.gz usr/share/doc/stripview/copyright \
    usr/share/doc/stripview/examples/slime.cfg; do
    [ -f "$scratch/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
"libsdl1.2debian (>= 1.2.15), libsdl-image1.2 (>= 1.2.12), "*libstdc++6*) ;;
*) echo "unexpected Depends: $depends"; exit 1 ;;
esac

status=0
"$scratch/root/usr/bin/stripview" 2>"$scratch/err" >"$scratch/out.txt" || status=$?
expected="USAGE: $scratch/root/usr/bin/stripview config-file"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(cat "$scratch/err")" = "$expected" ] || { echo "stderr: $(cat "$scratch/err")"; exit 1; }
[ ! -s "$scratch/out.txt" ] || { echo "wrote to standard output"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error "$deb"
fi
echo "package ok: $deb"
