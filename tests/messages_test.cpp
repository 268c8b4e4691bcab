#include "messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a terminal would obey, or what would hide or reorder the text, is
// escaped byte by byte; text in any script is shown as it is.
TEST(Messages, EscapeWhatTheTerminalWouldObeyOrHide)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"walk.png", "walk.png"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"tab\tline\nend\r", "tab\\x09line\\x0Aend\\x0D"},
        {"\x1F \x7E\x7F", "\\x1F ~\\x7F"},
        // Letters of every script, and characters just beside the escaped ranges.
        {"l\xC3\xA9zard \xD1\x8F\xD1\x89\xD0\xB5\xD1\x80\xD0\xB8\xD1\x86\xD0\xB0 "
         "\xE8\x9C\xA5\xE8\x9C\xB4 \xD8\xB3\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA9 \xF0\x9F\xA6\x8E",
         "l\xC3\xA9zard \xD1\x8F\xD1\x89\xD0\xB5\xD1\x80\xD0\xB8\xD1\x86\xD0\xB0 "
         "\xE8\x9C\xA5\xE8\x9C\xB4 \xD8\xB3\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA9 \xF0\x9F\xA6\x8E"},
        {"\xC2\xA0\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE",
         "\xC2\xA0\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE"},
        // C1 controls: U+009B is CSI, U+0085 NEL.
        {"a\xC2\x9B"
         "31mb.png",
         "a\\xC2\\x9B31mb.png"},
        {"\xC2\x80\xC2\x85\xC2\x9F", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
        // Format characters: RIGHT-TO-LEFT OVERRIDE, the zero-width ones, the
        // isolates, the Arabic letter mark, a byte-order mark inside the text.
        {"evil\xE2\x80\xAEgnp.exe", "evil\\xE2\\x80\\xAEgnp.exe"},
        {"\xE2\x80\x8B\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA0\xE2\x81\xA4",
         "\\xE2\\x80\\x8B\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x81\\xA0\\xE2\\x81\\xA4"},
        {"\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C\xEF\xBB\xBF",
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xD8\\x9C\\xEF\\xBB\\xBF"},
        // Not UTF-8: a lone 0x9B (CSI on 8-bit terminals), stray continuation
        // bytes, overlong forms, a surrogate, past U+10FFFF, a sequence cut
        // short, UTF-16 as Notepad writes it.
        {"x\x9B"
         "31my.png",
         "x\\x9B31my.png"},
        {"\x80\xBF\xFF\xFE", "\\x80\\xBF\\xFF\\xFE"},
        {"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"ab\xE2\x80", "ab\\xE2\\x80"},
        {"\xE2\x80"
         "c",
         "\\xE2\\x80"
         "c"},
        {std::string("\xFF\xFEs\0l\0", 6), "\\xFF\\xFEs\\x00l\\x00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapeForTerminal(c.text), c.shown) << c.shown;
}

} // namespace
