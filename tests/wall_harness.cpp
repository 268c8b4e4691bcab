// Decodes the image it is given with IMG_LoadTyped_RW over a stream on its
// descriptor, as the program's child does, but in the open: with the hostile decoder preloaded, it
// shows what that decoder can do where there is no wall. Usage: wall_harness IMAGE   (status 0 when
// it decoded)
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#undef main

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const char *dot = std::strrchr(argv[1], '.');
    std::string type = dot ? dot + 1 : "";
    const int fd = open(argv[1], O_RDONLY);
    std::FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    SDL_RWops *source = file ? SDL_RWFromFP(file, 1) : nullptr;
    SDL_Surface *surface =
        source ? IMG_LoadTyped_RW(source, 1, dot ? type.data() : nullptr) : nullptr;
    std::fprintf(stderr, "%s\n", surface ? "decoded" : "refused");
    return surface ? 0 : 1;
}
