#!/bin/sh
# make install and make uninstall on this build folder, as a user would run
# them: what was built goes under DESTDIR, and nothing is written in the
# build folder (run through sudo, a file there would be root's); uninstall
# removes it all again; a folder not built, or configured only, gets one
# line and nothing installed.
# Usage: tests/install_test.sh SOURCE BUILD WORK
set -eu
source=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
    echo "install test: $*"
    failed=1
}
run() {
    make -C "$source" --no-print-directory "$@" >"$work/out" 2>&1
}

run install BUILD="$build" PREFIX=/usr DESTDIR="$work/stage" || fail "make install failed: $(cat "$work/out")"
for file in bin/stripview share/man/man1/stripview.1.gz share/doc/stripview/README.md \
    share/doc/stripview/copyright share/doc/stripview/examples/slime.cfg \
    share/doc/stripview/examples/slime.png share/doc/stripview/docs/desktops.md; do
    [ -f "$work/stage/usr/$file" ] || fail "make install put down no /usr/$file"
done
[ -x "$work/stage/usr/bin/stripview" ] || fail "the installed program is not executable"
for list in "$build"/install_manifest*.txt "$build"/installed-files.txt; do
    [ ! -e "$list" ] || fail "make install wrote $list in the build folder"
done

run uninstall BUILD="$build" PREFIX=/usr DESTDIR="$work/stage" || fail "make uninstall failed: $(cat "$work/out")"
left=$(find "$work/stage" ! -type d)
[ -z "$left" ] || fail "make uninstall left $left"
[ ! -e "$work/stage/usr/share/doc/stripview" ] || fail "make uninstall left the documentation folder"

# A folder that is not there, and one configured but not built.
cmake -S "$source" -B "$work/configured" -DSTRIPVIEW_TESTS=OFF >/dev/null 2>&1 ||
    fail "cannot configure $work/configured"
for unbuilt in "$work/none" "$work/configured"; do
    if run install BUILD="$unbuilt" DESTDIR="$work/unbuilt"; then
        fail "make install of $unbuilt succeeded"
    fi
    [ "$(head -n 1 "$work/out")" = "make install: $unbuilt is not built, or not all of it: run make first, as yourself" ] ||
        fail "make install of $unbuilt said: $(cat "$work/out")"
    [ ! -e "$work/unbuilt" ] || fail "make install of $unbuilt put down $(find "$work/unbuilt" ! -type d)"
done
[ ! -e "$work/configured/install_manifest.txt" ] || fail "make install wrote in the folder not built"
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
