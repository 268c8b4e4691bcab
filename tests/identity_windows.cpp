// The Windows tests' identity check, run under Wine: each image named on
// the command line decoded through the walled child must come back as the
// surface an IMG_Load in this process makes, or be refused where IMG_Load
// reads nothing. It is its own decoding child, as the program is. Prints
// one line a file; its status is the count of files that differ.
#include "surface_portrait.h"
#include "walled_decode.h"

#include <SDL_image.h>

#include <cstdio>
#include <string>

#undef main

int main(int argc, char *argv[])
{
    decodeIfChild();
    int differ = 0;
    for (int i = 1; i < argc; ++i) {
        SDL_Surface *expected = IMG_Load(argv[i]);
        LoadEnd end = LoadEnd::refused;
        SDL_Surface *rebuilt = startLoad(argv[i]) ? finishLoad(end) : nullptr;
        const char *verdict = "the same";
        if (!expected && !rebuilt)
            verdict = "the same: read by neither";
        else if (!expected)
            verdict = "different: not read by IMG_Load";
        else if (!rebuilt)
            verdict = "different: refused";
        else if (portrait(rebuilt) != portrait(expected))
            verdict = "different";
        std::printf("%s: %s\n", argv[i], verdict);
        differ += verdict[0] != 't';
        SDL_FreeSurface(expected);
        releaseStrip(rebuilt);
    }
    return differ;
}
