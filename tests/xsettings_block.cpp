/*
 * Serialises textual settings into a binary block: a 12-byte header, then one record per setting
 * in the order given. Integers go through put, which applies the chosen byte order.
 */
#include "xsettings_block.h"

#include <cstdint>

std::vector<unsigned char> settingsBlock(bool bigEndian, const std::vector<std::string> &settings)
{
    std::vector<unsigned char> block;
    const auto put = [&](std::uint32_t value, int bytes) {
        // 7 in 4 bytes becomes 0 0 0 7 big-endian and 7 0 0 0 little-endian.
        for (int i = 0; i < bytes; ++i)
            block.push_back(
                static_cast<unsigned char>(value >> 8 * (bigEndian ? bytes - 1 - i : i)));
    };
    const auto pad = [&] {
        // Alignment is counted from the start of the block, header included.
        while (block.size() % 4)
            block.push_back(0);
    };
    block = {static_cast<unsigned char>(bigEndian), 0, 0, 0};
    put(7, 4); // the manager's serial
    put(static_cast<std::uint32_t>(settings.size()), 4);
    for (const std::string &setting : settings) {
        // "i NAME VALUE", "s NAME TEXT" or "c NAME"
        const char type = setting[0];
        // For "c NAME" there is no second blank; npos - 2 is still huge, so substr takes the whole
        // rest as the name.
        const std::size_t blank = setting.find(' ', 2);
        const std::string name = setting.substr(2, blank - 2);
        const std::string value = blank == std::string::npos ? "" : setting.substr(blank + 1);
        block.push_back(type == 'i' ? 0 : type == 's' ? 1 : 2);
        block.push_back(0);
        put(static_cast<std::uint32_t>(name.size()), 2);
        block.insert(block.end(), name.begin(), name.end());
        pad();
        put(3, 4); // the setting's last change
        // A negative integer wraps, -1 becoming 0xFFFFFFFF.
        if (type == 'i')
            put(static_cast<std::uint32_t>(std::stol(value)), 4);
        else if (type == 's') {
            put(static_cast<std::uint32_t>(value.size()), 4);
            block.insert(block.end(), value.begin(), value.end());
            pad();
        } else
            put(0, 4), put(0, 4);
    }
    return block;
}
