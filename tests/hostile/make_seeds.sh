#!/bin/sh
# Writes the small images the hostile-input tests mutate: one 6 x 4 picture
# with a few colours in each format SDL_image reads without a library of its
# own. Needs ImageMagick; the results are kept in the repository.
set -eu
cd "$(dirname "$0")"
convert -size 6x4 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'rectangle 3,0 5,1' \
    -fill white -draw 'point 4,3' seed.ppm
for format in gif bmp tga pcx xpm; do
    convert seed.ppm "seed.$format"
done
rm seed.ppm
