// XSETTINGS blocks, as a desktop's settings daemon publishes them on X11.
#pragma once

#include <string>
#include <vector>

// A block in either byte order of settings written "i NAME VALUE" (an
// integer), "s NAME TEXT" (a string) or "c NAME" (a colour), each name and
// string padded to 4 bytes.
std::vector<unsigned char> settingsBlock(bool bigEndian, const std::vector<std::string> &settings);
