#!/bin/sh
# Runs the decoder's fuzzer that scripts/fuzz-decoder built in OUT: first
# each kept reproducer in tests/fuzz/decoder-faults (every one crashed or
# hung the decoder before its patch in packaging/windows/patches), then
# libFuzzer for SECONDS from the image fixtures, the hostile seeds, the
# example and libpng's test images. A crash, a sanitizer's report or a
# decode that takes over 10 s fails; the input is kept in OUT/faults.
# Usage: tests/fuzz/decoder_fuzz.sh OUT SECONDS
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd)
png=$out/src/libpng-1.6.58/contrib
# An allocation above 256 MiB fails, as the walled child's memory limit
# makes it fail: the decoder must take the null pointer. libFuzzer's own
# memory limit stays above that. Leaks are not looked for: the child
# decodes one file and ends, and SDL_image's error paths leak small
# buffers that would end every run.
export ASAN_OPTIONS=max_allocation_size_mb=256:allocator_may_return_null=1:detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1
limits="-timeout=10 -rss_limit_mb=2048"
rm -rf "$out/corpus" "$out/faults"
mkdir -p "$out/corpus" "$out/faults"
# shellcheck disable=SC2086
"$out/decoder_fuzz" $limits -artifact_prefix="$out/faults/" "$repo"/tests/fuzz/decoder-faults/*
echo "decoder_fuzz.sh: $(ls "$repo"/tests/fuzz/decoder-faults | wc -l) reproducers clean"
# shellcheck disable=SC2086
"$out/decoder_fuzz" $limits -max_total_time="$2" -print_final_stats=1 -artifact_prefix="$out/faults/" \
    "$out/corpus" "$repo/tests/fuzz/decoder-faults" "$repo/tests/handover" "$repo/tests/hostile" \
    "$repo/examples" "$png/pngsuite" "$png/pngsuite/interlaced" "$png/testpngs"
