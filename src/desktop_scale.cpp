#include "desktop_scale.h"

#include <cstdint>
#include <cstring>

// An XSETTINGS number of bytes bytes at at, in the block's byte order.
static std::uint32_t settingsNumber(const unsigned char *at, int bytes, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{at[i]} << 8 * (bigEndian ? bytes - 1 - i : i);
    return value;
}

static std::size_t paddedTo4(std::size_t length)
{
    return (length + 3) / 4 * 4;
}

// The bytes a setting's value of type takes at at, room bytes before the
// block's end: an integer, a length-counted string padded to 4, or four
// 16-bit colour channels; 0 for an unknown type or one that does not fit.
static std::size_t settingValueSize(unsigned type, const unsigned char *at, std::size_t room,
                                    bool bigEndian)
{
    std::size_t needed = 0;
    if (type == 0)
        needed = 4;
    else if (type == 2)
        needed = 8;
    else if (type == 1 && room >= 4)
        needed = 4 + paddedTo4(settingsNumber(at, 4, bigEndian));
    return needed > 0 && needed <= room ? needed : 0;
}

int settingsScale(const unsigned char *settings, std::size_t size)
{
    // The block: byte order, 3 unused, serial, count; then each setting:
    // type, 1 unused, name length (16 bits), name padded to 4, serial, value.
    if (!settings || size < 12 || settings[0] > 1)
        return 0;
    const bool bigEndian = settings[0] == 1;
    const char wanted[] = "Gdk/WindowScalingFactor";
    const std::uint32_t count = settingsNumber(settings + 8, 4, bigEndian);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count && size - at >= 4; ++i) {
        const unsigned type = settings[at];
        const std::size_t nameLength = settingsNumber(settings + at + 2, 2, bigEndian);
        const std::size_t valueAt = at + 4 + paddedTo4(nameLength) + 4;
        if (valueAt > size)
            return 0;
        const std::size_t valueSize =
            settingValueSize(type, settings + valueAt, size - valueAt, bigEndian);
        if (valueSize == 0)
            return 0;
        if (type == 0 && nameLength == sizeof wanted - 1 &&
            std::memcmp(settings + at + 4, wanted, nameLength) == 0) {
            const auto scale =
                static_cast<std::int32_t>(settingsNumber(settings + valueAt, 4, bigEndian));
            return scale >= 1 && scale <= maxX11Scale ? scale : 0;
        }
        at = valueAt + valueSize;
    }
    return 0;
}
