#!/bin/sh
# Tests the Windows zip as a user would get it, unpacked into a fresh folder
# and run under Wine in a fresh prefix: the exe and the DLLs import only
# Windows' own DLLs and each other, with ASLR and DEP on; then the start-up
# failures, the crashing and endless decoders and a session in a window,
# through the project's own tests, started through a wrapper that runs the
# exe under Wine.
# Usage: tests/windows_test.sh ZIP WORK
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
zip=$1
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

# Wine's own: no hint about wine32 on standard error, no Mono or Gecko
# installer asked for, no crash dialog holding a crashed program open.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
started=$(date +%s)
mkdir -p "$WINEPREFIX"
# One server for every run, not one started for each; it ends with the tests.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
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
cmake --build "$work/tests" -j "$(nproc)" --target startup_tests hostile_tests e2e_tests \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
# The names in other scripts under a code page that cannot hold them: with
# this locale Wine's ANSI code page is 1252, which has é and no CJK letter.
export LC_ALL=C.UTF-8
cd "$work/tests/tests"
./startup_tests --gtest_filter='Display/BeforeSdl.*'
./hostile_tests --gtest_filter='Hostile.Images'
./e2e_tests --gtest_filter='UnderWine.*'
