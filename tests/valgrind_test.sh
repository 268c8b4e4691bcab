#!/bin/sh
# Runs stripview under valgrind's memcheck: every start-up failure, the
# decoder that never ends (its message must still come within the limit),
# then a real session on the X server in DISPLAY in which each key's effect
# is read back from the window before the next key is pressed.
# Any invalid read or write or use of an uninitialised value fails the test.
# Usage: scripts/with-xvfb 320x240 sh tests/valgrind_test.sh STRIPVIEW TESTS_DIR WINDOW_PIXEL
set -eu
# Bounds on waiting scale with STRIPVIEW_TEST_SLOWDOWN (see tests/child_process.h).
slow=${STRIPVIEW_TEST_SLOWDOWN:-1}
# Every wait for the window under memcheck, in seconds before the slowdown:
# alone it shows its first frame in about 20 s, and several times that on a
# machine busy with other work.
patience=120
here=$(cd "$(dirname "$0")" && pwd)
binary=$1
tests=$2
pixel=$3
scratch=$(mktemp -d)
viewer=""
trap '[ -z "$viewer" ] || kill "$viewer" 2>/dev/null; rm -rf "$scratch"' EXIT INT TERM
cd "$scratch"
cp "$tests/e2e/frames.png" "$tests/e2e/blend.png" "$tests/hostile/hangs-decoder.gif" .

memcheck() {
    valgrind -q --error-exitcode=99 --leak-check=no --child-silent-after-fork=no \
        --suppressions="$here/valgrind.supp" --log-file="$scratch/valgrind.log" "$@"
}

# valgrind's own notes (--pid-- lines, such as a system call it does not know)
# are not findings; its reports are ==pid== lines.
findings() {
    grep -q '^==[0-9]*== ' "$scratch/valgrind.log"
}

# expect STATUS COMMAND...: runs it under memcheck and checks its exit
# status; took is how many seconds it ran.
expect() {
    want=$1
    shift
    status=0
    begun=$(date +%s)
    memcheck "$@" >/dev/null 2>"$scratch/stderr" || status=$?
    took=$(($(date +%s) - begun))
    if [ "$status" -ne "$want" ] || findings; then
        echo "FAILED: $* (exit status $status, expected $want)"
        cat "$scratch/stderr" "$scratch/valgrind.log"
        exit 1
    fi
    echo "ok: $* -> $status in $took s: $(head -c 100 "$scratch/stderr")"
}

# now: the time in milliseconds.
now() { echo $(($(date +%s%N) / 1000000)); }

# poll SECONDS WHAT COMMAND...: until COMMAND succeeds; fails after SECONDS
# (times the slowdown), however long each try takes.
poll() {
    until=$(($(now) + $1 * slow * 1000))
    what=$2
    shift 2
    until "$@"; do
        [ "$(now)" -lt "$until" ] || { echo "FAILED: $what"; exit 1; }
        sleep 0.1
    done
}

printf 'frames.png 6' > good.cfg
printf 'frames.png 64' > count.cfg
printf 'none.png 6' > image.cfg
printf 'hangs-decoder.gif 1' > hang.cfg
head -c 5000 /dev/zero | tr '\0' x > long.cfg

export SDL_VIDEODRIVER=dummy
expect 1 "$binary"
expect 1 "$binary" none.cfg
expect 1 "$binary" long.cfg
expect 1 "$binary" image.cfg
expect 1 "$binary" count.cfg
SDL_VIDEODRIVER=x11 DISPLAY= expect 1 "$binary" good.cfg
# The 10-second limit, plus what valgrind adds to the decoding around it.
expect 1 "$binary" hang.cfg
grep -q "within 10 seconds" "$scratch/stderr" || { echo "FAILED: no decode message"; exit 1; }
[ "$took" -le $((10 + 15 * slow)) ] || { echo "FAILED: the hanging decoder took $took s"; exit 1; }

export SDL_VIDEODRIVER=x11
printf 'blend.png 2' > blend.cfg
memcheck "$binary" blend.cfg 2>"$scratch/stderr" &
viewer=$!
window=$(timeout $((patience * slow)) xdotool search --sync --onlyvisible --class stripview | head -n 1)
xdotool windowfocus "$window"

# near "R G B" "R G B": each channel within 1, as blitters round.
near() {
    echo "$1 $2" | awk '{ for (i = 1; i <= 3; i++) { d = $i - $(i + 3); if (d > 1 || d < -1) exit 1 } }'
}

# shows X Y "R G B": the window shows that colour there.
shows() { near "$("$pixel" "$window" "$1" "$2" 2>/dev/null || echo none)" "$3"; }
# blend.png: columns 0-3 of a frame opaque red (frame 0) or green (frame 1),
# 8 and beyond transparent. waitfor X Y "R G B" SECONDS WHAT: until the window shows it.
waitfor() { poll "$4" "($1, $2) never showed $3 ($5)" shows "$1" "$2" "$3"; }
frame() { "$pixel" "$window" 1 1; }
red="200 0 0"
green="0 200 0"

# The loop runs once a frame is drawn; keys pressed before that can be lost.
drawn() { shows 1 1 "$red" || shows 1 1 "$green"; }
poll "$patience" "no frame drawn" drawn
xdotool key --window "$window" 2
waitfor 15 5 "255 255 255" "$patience" "2: white"
xdotool key --window "$window" 3
waitfor 15 5 "102 102 102" "$patience" "3: a dark cell"
# held SECONDS: every reading, taken as fast as they come, shows the frame
# the first showed for that long. Playing, blend.png changes frame every
# pass, several times a second even under memcheck.
held() {
    first=$(frame) || return 1
    end=$(($(now) + $1 * 1000))
    while [ "$(now)" -lt "$end" ]; do
        [ "$(frame)" = "$first" ] || return 1
    done
}
xdotool key --window "$window" space
poll "$patience" "Space did not pause: the frame still changes" held 3
if near "$(frame)" "$red"; then next=$green; else next=$red; fi
xdotool key --window "$window" Right
waitfor 1 1 "$next" "$patience" "Right"
xdotool key --window "$window" 1
waitfor 15 5 "0 0 0" "$patience" "1: black"
xdotool key --window "$window" Escape
ended() { ! kill -0 "$viewer" 2>/dev/null; }
poll "$patience" "Escape did not end it" ended
status=0
wait "$viewer" || status=$?
viewer=""
if [ "$status" -ne 0 ] || findings; then
    echo "FAILED: the session under Xvfb (exit status $status)"
    cat "$scratch/stderr" "$scratch/valgrind.log"
    exit 1
fi
echo "ok: a session under Xvfb: 2, 3, Space, Right, 1 each seen in the window, Escape ended it"
