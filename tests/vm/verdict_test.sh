#!/bin/sh
# scripts/vm-verdict over consoles of a virtual machine's run: it passes the
# complete run alone, and fails each run that went wrong in one way.
# Usage: sh tests/vm/verdict_test.sh REPOSITORY
set -u
repo=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/good" <<'LOG'
[    0.9] Run /init as init process
stripview-vm: kernel 6.1.0-50-arm64 on aarch64, 4 cores
stripview-vm: begin identity
[  PASSED  ] 3 tests.
stripview-vm: end identity status 0 after 3 s
stripview-vm: begin hostile
[       OK ] Hostile.WallStopsWhatADecoderTries (28238 ms)
stripview-vm: end hostile status 0 after 90 s
stripview-vm: decoding child seccomp mode 2
stripview-vm: done
LOG
failures=0
# case NAME EXPECTED-STATUS SED-SCRIPT: the good console changed by the
# script must make the verdict end with the status.
case_() {
    sed "$3" "$dir/good" >"$dir/console"
    sh "$repo/scripts/vm-verdict" "$dir/console" >"$dir/out" 2>&1
    status=$?
    if [ "$status" -ne "$2" ]; then
        echo "FAIL: $1: status $status, not $2"
        sed 's/^/    /' "$dir/out"
        failures=$((failures + 1))
    fi
}
case_ "the complete run" 0 ''
case_ "a test program that failed" 1 's/end identity status 0/end identity status 1/'
case_ "a program the machine stopped in" 1 '/end hostile/d'
case_ "a program that never started" 1 '/identity/d'
case_ "a test skipped: a wall that did not stand" 1 \
    's/^\[       OK \] Hostile.WallStops\(.*\)/[  SKIPPED ] Hostile.WallStops\1/'
case_ "a child without its filter" 1 's/seccomp mode 2/seccomp mode 0/'
case_ "a child never seen" 1 '/seccomp mode/d'
case_ "a machine that stopped before its end" 1 '/stripview-vm: done/d'
[ "$failures" -eq 0 ] && echo "the verdict held in every case"
exit "$failures"
