// Reading the configuration file: two whitespace-separated fields, the strip's
// path and the frame count. No SDL here, so tests and the fuzzer reach it directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The longest field read; a Linux path is shorter than 4096 bytes.
constexpr std::size_t maxFieldLength = 4095;

// What reading one field found.
enum class FieldStatus : unsigned char { ok, missing, tooLong };

// Opens the configuration file to read its bytes; null when it cannot be
// opened or is a folder (which fopen opens on Linux and then reads nothing from).
std::FILE *openConfig(const std::string &path);

// Skips white space, then reads one field of at most maxFieldLength bytes into
// field. A longer field stops the read after byte maxFieldLength + 1.
FieldStatus readField(std::FILE *in, std::string &field);

// The same for the file's first field, after a UTF-8 byte-order mark that
// starts the file, as Windows editors write it; elsewhere a mark stays part
// of its field.
FieldStatus readFirstField(std::FILE *in, std::string &field);

// Reads a frame count: an optional sign, then decimal digits, up to the first
// character that cannot continue the number. False when the text does not
// begin with a number or the number lies outside the signed 32-bit range.
bool parseFrameCount(const std::string &text, int32_t &frameCount);
