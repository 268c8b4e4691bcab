#!/bin/sh
# Runs stripview under valgrind's memcheck: every start-up failure, then a
# short real session on the X server in DISPLAY (start, a few keys, Escape).
# Any invalid read or write or use of an uninitialised value fails the test.
# Usage: scripts/with-xvfb 320x240 sh tests/valgrind_test.sh STRIPVIEW FIXTURES_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=$1
fixtures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
cd "$scratch"
cp "$fixtures/frames.png" .

memcheck() {
    valgrind -q --error-exitcode=99 --leak-check=no --child-silent-after-fork=no \
        --suppressions="$here/valgrind.supp" --log-file="$scratch/valgrind.log" "$@"
}

# valgrind's own notes (--pid-- lines, such as a system call it does not know)
# are not findings; its reports are ==pid== lines.
findings() {
    grep -q '^==[0-9]*== ' "$scratch/valgrind.log"
}

# expect STATUS COMMAND...: runs it under memcheck and checks its exit status.
expect() {
    want=$1
    shift
    status=0
    memcheck "$@" >/dev/null 2>"$scratch/stderr" || status=$?
    if [ "$status" -ne "$want" ] || findings; then
        echo "FAILED: $* (exit status $status, expected $want)"
        cat "$scratch/stderr" "$scratch/valgrind.log"
        exit 1
    fi
    echo "ok: $* -> $status: $(head -c 100 "$scratch/stderr")"
}

printf 'frames.png 6' > good.cfg
printf 'frames.png 64' > count.cfg
printf 'none.png 6' > image.cfg
head -c 5000 /dev/zero | tr '\0' x > long.cfg

export SDL_VIDEODRIVER=dummy
expect 1 "$binary"
expect 1 "$binary" none.cfg
expect 1 "$binary" long.cfg
expect 1 "$binary" image.cfg
expect 1 "$binary" count.cfg
SDL_VIDEODRIVER=x11 DISPLAY= expect 1 "$binary" good.cfg

export SDL_VIDEODRIVER=x11

memcheck "$binary" good.cfg 2>"$scratch/stderr" &
viewer=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --class stripview | head -n 1)
xdotool windowfocus "$window"
for key in 2 3 space Right Right Left 1 space; do
    xdotool key --window "$window" "$key"
    sleep 0.3
done
# Keys pressed while SDL still sets the window up can be lost: Escape until it ends.
tries=0
while kill -0 "$viewer" 2>/dev/null && [ "$tries" -lt 60 ]; do
    xdotool key --window "$window" Escape 2>/dev/null || true
    tries=$((tries + 1))
    sleep 0.5
done
status=0
wait "$viewer" || status=$?
if [ "$status" -ne 0 ] || findings; then
    echo "FAILED: the session under Xvfb (exit status $status)"
    cat "$scratch/stderr" "$scratch/valgrind.log"
    exit 1
fi
echo "ok: a session under Xvfb, ended by Escape"
