#!/bin/sh
# The first process of the virtual machine scripts/check-vm boots: the walled
# decode's tests on this kernel, each program's output framed by lines
# "stripview-vm: begin NAME" and "stripview-vm: end NAME status N" on the
# console, then the decoding child's seccomp mode as the kernel reports it;
# then the machine powers off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# Every program here is native; the waits are scaled as for the emulated
# stage, the CPU being emulated all the same.
export SDL_VIDEODRIVER=dummy STRIPVIEW_TEST_NATIVE=yes STRIPVIEW_TEST_SLOWDOWN=10 TMPDIR=/tmp \
    GTEST_COLOR=no
build=/root/stripview/build-vm
say() { echo "stripview-vm: $*"; }
say "kernel $(uname -r) on $(uname -m), $(nproc) cores"

# run NAME COMMAND...: runs COMMAND between the lines that frame it.
run() {
    name=$1
    shift
    say "begin $name"
    start=$(date +%s)
    "$@" 2>&1
    status=$?
    say "end $name status $status after $(($(date +%s) - start)) s"
}
cd "$build" || say "no build at $build"
# The identity table: every layout decoded in the walled child, its pixels
# against IMG_Load's in this process.
run identity tests/unit_tests --gtest_filter='WalledDecode.*'
# The program with the stand-in decoder, whose attempts the filter must stop;
# the real program over the layouts and hostile images; the handover's and
# the limits' checks.
hostile=WallStopsWhatADecoderTries:HandedBackLayoutIsChecked:EveryLayoutPlays:Images
hostile=$hostile:LimitsHoldInEveryState:DecoderEndsWithTheProgram
run hostile tests/hostile_tests --gtest_filter="Hostile.$(echo "$hostile" | sed 's/:/:Hostile./g')"

# The decoding child's seccomp mode (2: a filter), read while the stand-in
# holds it in the decode; the decode limit ends it.
cd /root/stripview/examples
LD_PRELOAD="$build/tests/libhostile_decoder.so" STRIPVIEW_TEST_ATTEMPT=hang \
    "$build/stripview" slime.cfg >/dev/null 2>&1 &
program=$!
mode=none
tries=0
while [ "$mode" != 2 ] && [ $tries -lt 300 ]; do
    for child in $(cat "/proc/$program/task/$program/children" 2>/dev/null); do
        mode=$(sed -n 's/^Seccomp:[[:space:]]*//p' "/proc/$child/status" 2>/dev/null)
    done
    sleep 0.1
    tries=$((tries + 1))
done
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
say "decoding child seccomp mode ${mode:-none}"
say "done"
sync
echo o >/proc/sysrq-trigger
sleep 60
