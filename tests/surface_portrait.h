// What the identity tests compare of two surfaces, as text.
#pragma once

#include <SDL.h>

#include <string>

// Everything of a surface that SDL blits by and the program reads, and its
// pixels row by row (not the padding at the end of each row).
std::string portrait(const SDL_Surface *s);
