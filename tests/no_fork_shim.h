// The exit status no_fork_shim gives a program that starts a process before SDL.
#pragma once

constexpr int forkedStatus = 86;
