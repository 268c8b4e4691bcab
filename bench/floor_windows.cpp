// The floor (floor.cpp) for Windows, to run under Wine beside the zip's
// DLLs: the C library there has no setenv, and SDL's header renames main
// for SDLmain, which the floor does without as the program does.
#include <SDL.h>
#undef main
#include <cstdlib>
#define setenv(name, value, overwrite) _putenv_s(name, value)
#include "floor.cpp"
