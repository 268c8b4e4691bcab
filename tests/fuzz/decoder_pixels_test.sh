#!/bin/sh
# The Windows zip's decoder (OUT/decoder_pixels, built by scripts/fuzz-decoder)
# against ImageMagick, over black and over white, on the PNGs of libpng's
# tarball whose transparency is one grey or one colour (a tRNS chunk), and
# on a few without, which show the comparison itself holds. Every pixel
# must match within 1% (about 2 in 255).
# Usage: tests/fuzz/decoder_pixels_test.sh OUT
set -eu
out=$(cd "$1" && pwd)
png=$out/src/libpng-1.6.58/contrib
convert -version 2>/dev/null | grep -q '^Version: ImageMagick' || {
    echo "decoder_pixels_test: needs ImageMagick's convert (apt-get install imagemagick)" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# firstPixels FILE: its first four pixels, as ImageMagick reads them.
firstPixels() {
    convert "$1" -crop 4x1+0+0 -depth 8 txt:- | sed -n 2,5p | awk '{ printf "%s ", $2 }'
}

checked=0
failed=0
# Grey with a transparent grey, at every depth; then RGB with a transparent
# colour, a palette with transparent entries, and opaque files.
for file in "$png"/pngsuite/ftbbn0g0[124].png "$png"/pngsuite/ftbwn0g16.png \
    "$png"/pngsuite/interlaced/iftbbn0g0[124].png "$png"/pngsuite/iftbwn0g16.png \
    "$png"/testpngs/gray-*tRNS.png \
    "$png"/pngsuite/ftbrn2c08.png "$png"/pngsuite/ftb[bg]n2c16.png \
    "$png"/pngsuite/ftbbn3p08.png "$png"/pngsuite/ftp1n3p08.png \
    "$png"/pngsuite/basn0g0[1248].png "$png"/pngsuite/basn2c08.png "$png"/pngsuite/basn4a08.png \
    "$png"/pngsuite/basn6a08.png; do
    [ -f "$file" ] || { echo "decoder_pixels_test: no $file" >&2; exit 1; }
    for background in black white; do
        level=0
        [ "$background" = white ] && level=255
        "$out/decoder_pixels" "$file" "$level" "$level" "$level" "$work/decoded.ppm"
        convert "$file" -set colorspace sRGB -background "$background" -flatten -depth 8 \
            "ppm:$work/expected.ppm"
        # The count of pixels further apart than 1% in colour.
        differing=$(compare -metric AE -fuzz 1% "$work/decoded.ppm" "$work/expected.ppm" null: 2>&1) ||
            true
        checked=$((checked + 1))
        if [ "$differing" != 0 ]; then
            failed=$((failed + 1))
            echo "FAILED: $(basename "$file") over $background: $differing pixels differ from ImageMagick's"
            echo "  decoded:  $(firstPixels "$work/decoded.ppm")"
            echo "  expected: $(firstPixels "$work/expected.ppm")"
        fi
    done
done
echo "decoder_pixels_test: $checked pictures of $((checked / 2)) files, $failed differ"
[ "$failed" -eq 0 ]
