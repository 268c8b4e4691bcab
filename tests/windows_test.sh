#!/bin/sh
# Tests the Windows zip as a user would get it, unpacked into a fresh folder
# and run under Wine in a fresh prefix: the exe and the DLLs import only
# Windows' own DLLs and each other, with ASLR and DEP on; then the start-up
# failures, the crashing and endless decoders and a session in a window,
# through the project's own tests, started through a wrapper that runs the
# exe under Wine.
# Usage: tests/windows_test.sh ZIP WORK TESTS
#   (TESTS: the folder of scripts/windows's build of the two test programs)
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
zip=$1
tests=$(cd "$3" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
unzip -q "$zip" -d "$work/app"
exe=$(ls "$work"/app/*/stripview.exe)

# What the program and its DLLs load: nothing of GCC's, nor libpng as a DLL.
windows_dlls='^(advapi32|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|setupapi|shell32|user32|version|winmm)\.dll$'
for file in "$exe" "$(dirname "$exe")"/*.dll; do
    dump=$(x86_64-w64-mingw32-objdump -p "$file")
    for dll in $(echo "$dump" | sed -n 's/^\s*DLL Name: //p'); do
        case "$dll" in SDL.dll | SDL2.dll | SDL_image.dll) continue ;; esac
        echo "$dll" | tr 'A-Z' 'a-z' | grep -qE "$windows_dlls" ||
            { echo "${file##*/} imports $dll"; exit 1; }
    done
    for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
        echo "$dump" | grep -q "^\s*$flag\$" || { echo "${file##*/} lacks $flag"; exit 1; }
    done
done
echo "imports and flags: ok ($(cd "$(dirname "$exe")" && echo *.exe *.dll))"

# What a distributor ships: each binary's version resource (Explorer's
# Properties, Details), the program's the project's version; SDL's
# revision string its release's, not the clone's commit; no binary naming
# the folder it was built in; each licence the library's own text, the
# runtimes linked into every binary among them.
app=$(dirname "$exe")
version=$(sed -n '1s/^stripview (\([^)]*\)).*/\1/p' "$source/debian/changelog")
built=$(cd "$(dirname "$zip")" && pwd)
for row in "stripview.exe|$version" "SDL.dll|1, 2, 76, 0" "SDL2.dll|2, 32, 10, 0" "SDL_image.dll|1, 2, 13, 0"; do
    file=${row%%|*}
    resource=$(x86_64-w64-mingw32-windres -i "$app/$file" -O rc 2>/dev/null || true)
    echo "$resource" | grep -qF "VALUE \"FileVersion\", \"${row#*|}\"" ||
        { echo "$file: no version resource of ${row#*|}:"; echo "$resource"; exit 1; }
    ! strings -a "$app/$file" | grep -qF "$built" || { echo "$file names the build folder $built"; exit 1; }
done
revision=$(strings -a "$app/SDL2.dll" | grep '^SDL-[0-9a-z.-]*$' || true)
[ "$revision" = "SDL-release-2.32.10-0-g5d2495703" ] || { echo "SDL2.dll's revision: $revision"; exit 1; }
for row in "zlib.txt|Jean-loup Gailly and Mark Adler" "mingw-w64.txt|the mingw-w64 project" \
    "gcc-runtime.txt|GCC RUNTIME LIBRARY EXCEPTION" "libpng.txt|PNG Reference Library License"; do
    grep -qF "${row#*|}" "$app/licences/${row%%|*}" || { echo "licences/${row%%|*} lacks '${row#*|}'"; exit 1; }
done
! grep -q 'Debian\|GPL' "$app/licences/zlib.txt" || { echo "licences/zlib.txt is not zlib's own notice"; exit 1; }
echo "version resources, SDL's revision, no build folder, licences: ok"

# Wine's own: no hint about wine32 on standard error, no Mono or Gecko
# installer asked for, no crash dialog holding a crashed program open, and
# nothing written in the home folder: no menu entries from winemenubuilder,
# and whatever else follows the XDG folders, in the work folder.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache"
started=$(date +%s)
mkdir -p "$WINEPREFIX"
# Debian's Wine makes its server's folder in the temporary folder and leaves
# it there: a short one of the tests' own (a socket's path is short), gone
# with the server.
TMPDIR=$(mktemp -d)
export TMPDIR
# One server for every run, not one started for each; it ends with the tests.
wineserver -p
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$TMPDIR"' EXIT
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
echo "Wine prefix: $(($(date +%s) - started)) s"

cat >"$work/stripview" <<EOF
#!/bin/sh
exec wine "$exe" "\$@"
EOF
chmod +x "$work/stripview"
export STRIPVIEW_TEST_UNDER_WINE="$(winepath -w "$exe" 2>/dev/null)"

cmake -S "$source" -B "$work/tests" -DSTRIPVIEW_TESTS=ON -DSTRIPVIEW_TEST_PROGRAM="$work/stripview" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/tests" -j "${BUILD_JOBS:-$(nproc)}" --target startup_tests hostile_tests e2e_tests \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
# The names in other scripts under a code page that cannot hold them: with
# this locale Wine's ANSI code page is 1252, which has é and no CJK letter.
export LC_ALL=C.UTF-8
cd "$work/tests/tests"
./startup_tests --gtest_filter='Display/BeforeSdl.*'
./hostile_tests --gtest_filter='Hostile.Images'
./e2e_tests --gtest_filter='UnderWine.*'

# The decode in a child of its own. stripview_hostile.exe is the program
# with a stand-in decoder in its child (tests/hostile_child_windows.cpp):
# a crash, a heap overrun and an endless loop each end with the one line
# and status 1 and leave no process; a crash of the program itself ends it
# with status 1, never 0; a program started or a file written by the child
# is looked for, and where Wine lets it through (it enforces neither the
# job's one-process limit nor the low integrity level), the case says so
# and is skipped. The decoder's mode is known only from what the parent
# hands over: a lookalike of it on standard input leaves the program as it
# is. Then every layout fixture of a format the zip reads, and a large
# strip of noise again and again, comes back through the child as an
# IMG_Load in the process makes it.
cp "$tests/stripview_hostile.exe" "$tests/identity_windows.exe" "$app/"
run="$work/run"
mkdir -p "$run"
cp "$source/examples/slime.png" "$run/"
printf 'slime.png 999\n' >"$run/count.cfg"
counted="ERROR: Invalid frame count '999' in config file 'count.cfg': expected a whole number from 1 to 224!"
missing="ERROR: Cannot locate image 'slime.png'!"
slow="ERROR: Cannot decode image 'slime.png' within 10 seconds!"
export SDL_VIDEODRIVER=dummy
cd "$run"

# hostile ATTEMPT [PROGRAM]: runs PROGRAM (default the stand-in) on
# count.cfg with STRIPVIEW_TEST_ATTEMPT=ATTEMPT; its status in $status, its
# standard error in err, its time in $took.
hostile() {
    started=$(date +%s%N)
    status=0
    STRIPVIEW_TEST_ATTEMPT="$1" wine "${2:-$app/stripview_hostile.exe}" count.cfg 2>err </dev/null ||
        status=$?
    took=$((($(date +%s%N) - started) / 1000000))
}
# running NAME: a process of this test's Wine prefix, none other, whose
# command line holds NAME. The command line is matched in the shell: a grep
# for the name would find itself.
running() {
    for process in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        case "$(tr '\0' ' ' 2>/dev/null <"$process/cmdline")" in
        *"$1"*) return 0 ;;
        esac
    done
    return 1
}
# left: the stand-in's processes still running after 5 s.
left() {
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        running stripview_hostile.exe || return 1
        sleep 0.5
    done
    return 0
}
while IFS='|' read -r attempt expected; do
    hostile "$attempt"
    [ "$status" -eq 1 ] && [ "$(cat err)" = "$expected" ] ||
        { echo "stand-in ${attempt:-none}: status $status, standard error:"; cat err; exit 1; }
    ! left || { echo "stand-in ${attempt:-none}: a process left running"; exit 1; }
    echo "stand-in decoder ${attempt:-none}: one line and status 1 in $took ms"
done <<CASES
|$counted
crash|$missing
heap|$missing
loop|$slow
place:8|$missing
CASES

# Pixels placed anywhere aligned inside the shared memory are taken, as on
# every system; pixels handed over a page every two seconds, 14 s in all
# with nothing more read, count as progress.
for attempt in place:65552 slow-pixels; do
    hostile "$attempt"
    [ "$status" -eq 1 ] && [ "$(cat err)" = "$counted" ] ||
        { echo "stand-in $attempt: status $status, standard error:"; cat err; exit 1; }
    echo "stand-in $attempt: the strip taken in $took ms"
done

hostile after-load
[ "$status" -eq 1 ] || { echo "a crash after the load: status $status"; exit 1; }
echo "a crash of the program after the load: status 1 in $took ms"

for row in "program|the job's one process" "file|the low integrity level"; do
    attempt=${row%%|*}
    target="$run/$attempt.txt"
    rm -f "$target"
    hostile "$attempt:$(winepath -w "$target")"
    [ "$status" -eq 1 ] && [ "$(cat err)" = "$counted" ] ||
        { echo "stand-in $attempt: status $status, standard error:"; cat err; exit 1; }
    if [ -e "$target" ]; then
        echo "stand-in $attempt: SKIPPED, Wine does not enforce it (the child's $attempt was made;" \
            "on Windows ${row#*|} forbids it)"
    else
        echo "stand-in $attempt: nothing made"
    fi
done

# What the child's standard input carries, as a user could pipe it in.
printf 'stripview-child\000' >orders
head -c 48 /dev/zero >>orders
status=0
rm -f status
# shellcheck disable=SC2002 # a pipe, as the parent's is, not a file
cat orders | { wine "$exe" count.cfg 2>err || echo $? >status; }
[ ! -e status ] || status=$(cat status)
[ "$status" -eq 1 ] && [ "$(cat err)" = "$counted" ] ||
    { echo "the decoder's orders on standard input: status $status, standard error:"; cat err; exit 1; }
echo "the decoder's orders piped in by a user: the program as it is"

# The program loads SDL's libraries only once it has started: one missing
# from its folder ends it with the one line and status 1, not a crash.
for dll in SDL.dll SDL_image.dll; do
    rm -rf "$work/without"
    cp -r "$app" "$work/without"
    rm "$work/without/$dll"
    status=0
    wine "$work/without/stripview.exe" count.cfg 2>err </dev/null || status=$?
    [ "$status" -eq 1 ] && [ "$(cat err)" = "ERROR: Cannot start SDL: $dll cannot be loaded!" ] ||
        { echo "without $dll: status $status, standard error:"; cat err; exit 1; }
done
rm -rf "$work/without"
echo "a missing SDL.dll or SDL_image.dll: one line and status 1"

files=""
for file in "$source"/tests/handover/* "$source"/tests/hostile/seed.* "$source/examples/slime.png"; do
    case "$file" in *.py | *.jpg | *.tif | *.webp) continue ;; esac
    # As winepath writes a path of the Unix root: its drive Z:.
    files="$files Z:$(echo "$file" | tr / '\\')"
done
# And a strip of noise, 1 MiB of PNG that the decoder reads in many
# blocks, eight times over: the program's look at how far the child has
# read must never move the file pointer they share.
python3 - <<'PY'
import os, struct, zlib
w, h = 1024, 256
raw = b"".join(b"\0" + os.urandom(w * 4) for _ in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open("noise.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
PY
for _ in 1 2 3 4 5 6 7 8; do
    files="$files noise.png"
done
status=0
# shellcheck disable=SC2086 # one argument a file; the fixtures' names hold no blank
wine "$app/identity_windows.exe" $files >identity.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || { grep -v ': the same' identity.txt; echo "identity: $status files differ"; exit 1; }
echo "identity through the child: $(grep -c ': the same' identity.txt) files the same as IMG_Load makes them"
