// The part of SDL 1.2 that SDL_image's decoders call, for the page's decoding
// worker, which has no SDL of its own: Emscripten's SDL 1.2 keeps every
// surface as a 32-bit canvas and cannot hold the 8-bit, palette and
// colour-key surfaces the decoders make. Surfaces here are laid out as SDL
// 1.2 lays them out (rows padded to 4 bytes, a palette of 1 << depth colours
// for depths up to 8, masks and their shifts and losses), so the decoders
// write the same bytes as on the desktop.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// The one error text that the functions here share. It starts empty, and a later error replaces an
// earlier one.
static char errorText[256] = "";

extern "C" {

void SDL_SetError(const char *format, ...)
{
    // vsnprintf cuts a longer message to 255 characters and still ends it with a NUL, so the
    // buffer can be read as a string after each call.
    va_list arguments;
    va_start(arguments, format);
    (void)std::vsnprintf(errorText, sizeof errorText, format, arguments);
    va_end(arguments);
}

// Hands out the buffer itself, not a copy: the next SDL_SetError or SDL_ClearError changes what
// the caller holds.
char *SDL_GetError(void)
{
    return errorText;
}

void SDL_ClearError(void)
{
    errorText[0] = '\0';
}

// Every code but SDL_ENOMEM gets the same text.
void SDL_Error(SDL_errorcode code)
{
    SDL_SetError(code == SDL_ENOMEM ? "Out of memory" : "Error reading or seeking");
}

// The shift and loss of a channel's mask, as SDL computes them.
static void maskShape(Uint32 mask, Uint8 &shift, Uint8 &loss)
{
    shift = 0;
    loss = 8;
    // A channel the format lacks keeps shift 0 and loss 8; the loss shifts all 8 bits of a value
    // away. Without this return the first loop would never end.
    if (mask == 0)
        return;
    // Counts the zeros below the mask, then takes one from the loss for each of its bits: 0x07E0
    // has five zeros and six ones, giving shift 5 and loss 2.
    for (; (mask & 1) == 0; mask >>= 1)
        ++shift;
    for (; (mask & 1) != 0; mask >>= 1)
        --loss;
}

// Takes a format in any state of completion: allocateFormat calls it half-way through, when calloc
// has left the pointers not yet set null.
static void freeFormat(SDL_PixelFormat *format)
{
    if (!format)
        return;
    if (format->palette)
        std::free(format->palette->colors);
    std::free(format->palette);
    std::free(format);
}

static SDL_PixelFormat *allocateFormat(int depth, Uint32 rmask, Uint32 gmask, Uint32 bmask,
                                       Uint32 amask)
{
    auto *format = static_cast<SDL_PixelFormat *>(std::calloc(1, sizeof(SDL_PixelFormat)));
    if (!format)
        return nullptr;
    format->BitsPerPixel = static_cast<Uint8>(depth);
    // Rounds up to whole bytes: depth 15 takes 2, and depths 1 to 8 take 1.
    format->BytesPerPixel = static_cast<Uint8>((depth + 7) / 8);
    format->alpha = SDL_ALPHA_OPAQUE;
    if (depth > 8) {
        if (rmask == 0 && gmask == 0 && bmask == 0) {
            // SDL's defaults for a depth given without masks.
            if (depth == 15) {
                rmask = 0x7C00;
                gmask = 0x03E0;
                bmask = 0x001F;
            } else if (depth == 16) {
                rmask = 0xF800;
                gmask = 0x07E0;
                bmask = 0x001F;
            } else {
                rmask = 0xFF0000;
                gmask = 0x00FF00;
                bmask = 0x0000FF;
            }
        }
        // An alpha mask given without colour masks is kept as it is beside the default colours.
        format->Rmask = rmask;
        format->Gmask = gmask;
        format->Bmask = bmask;
        format->Amask = amask;
        maskShape(rmask, format->Rshift, format->Rloss);
        maskShape(gmask, format->Gshift, format->Gloss);
        maskShape(bmask, format->Bshift, format->Bloss);
        maskShape(amask, format->Ashift, format->Aloss);
        return format;
    }
    // With a palette the masks stay 0, and pixels are indices into the colours; depth 4 gives 16
    // of them.
    format->Rloss = format->Gloss = format->Bloss = format->Aloss = 8;
    const int count = 1 << depth;
    format->palette = static_cast<SDL_Palette *>(std::calloc(1, sizeof(SDL_Palette)));
    if (!format->palette) {
        freeFormat(format);
        return nullptr;
    }
    format->palette->ncolors = count;
    format->palette->colors = static_cast<SDL_Color *>(std::calloc(count, sizeof(SDL_Color)));
    if (!format->palette->colors) {
        freeFormat(format);
        return nullptr;
    }
    // A two-colour palette starts black and white; the others all black.
    if (count == 2)
        format->palette->colors[1] = {255, 255, 255, 0};
    return format;
}

SDL_Surface *SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                  Uint32 gmask, Uint32 bmask, Uint32 amask)
{
    if (width < 0 || height < 0 || depth < 1 || depth > 32) {
        SDL_SetError("Invalid surface size or depth");
        return nullptr;
    }
    // Bits are rounded up to bytes, then bytes to a multiple of 4: 5 pixels of 24 bits are 15
    // bytes and get a pitch of 16. The sum is made in 64 bits so that a huge width cannot overflow
    // before it is refused below.
    const long long pitch = ((static_cast<long long>(width) * depth + 7) / 8 + 3) & ~3LL;
    // The desktop's sdl12-compat makes no surface wider than 16383 pixels.
    if (width > 16383 || pitch > 0xFFFF) {
        SDL_SetError("Surface too wide");
        return nullptr;
    }
    auto *surface = static_cast<SDL_Surface *>(std::calloc(1, sizeof(SDL_Surface)));
    if (!surface) {
        SDL_Error(SDL_ENOMEM);
        return nullptr;
    }
    surface->format = allocateFormat(depth, rmask, gmask, bmask, amask);
    const auto bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    // A surface with no width or height has null pixels, which is no failure; the check below
    // therefore looks at bytes too.
    surface->pixels = bytes > 0 ? std::calloc(1, bytes) : nullptr;
    if (!surface->format || (bytes > 0 && !surface->pixels)) {
        freeFormat(surface->format);
        std::free(surface);
        SDL_Error(SDL_ENOMEM);
        return nullptr;
    }
    // Of the caller's flags only the colour key's is kept. SDL_SRCALPHA follows from the alpha
    // mask, so a surface with alpha blends until SDL_SetAlpha turns that off.
    surface->flags = (flags & SDL_SRCCOLORKEY) | (amask != 0 ? SDL_SRCALPHA : 0);
    surface->w = width;
    surface->h = height;
    // Fits the 16-bit field because of the check above: the widest 32-bit row, 16383 pixels, takes
    // 65532 bytes.
    surface->pitch = static_cast<Uint16>(pitch);
    surface->clip_rect = {0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
    surface->refcount = 1;
    return surface;
}

// Null is accepted, and a surface with other references left only loses one; the last reference
// frees the pixels, the format with its palette, then the surface.
void SDL_FreeSurface(SDL_Surface *surface)
{
    if (!surface || --surface->refcount > 0)
        return;
    // Pixels marked SDL_PREALLOC belong to whoever supplied them.
    if (!(surface->flags & SDL_PREALLOC))
        std::free(surface->pixels);
    freeFormat(surface->format);
    std::free(surface);
}

// Records the key for code that reads the surface; SDL_UpperBlit below does not look at it. Other
// bits of flag are ignored.
int SDL_SetColorKey(SDL_Surface *surface, Uint32 flag, Uint32 key)
{
    if (flag & SDL_SRCCOLORKEY) {
        surface->flags |= SDL_SRCCOLORKEY;
        surface->format->colorkey = key;
    } else {
        surface->flags &= ~SDL_SRCCOLORKEY;
        surface->format->colorkey = 0;
    }
    return 0;
}

// The flag decides whether SDL_UpperBlit blends or copies. The alpha value is only stored, since
// that blit takes alpha from each pixel.
int SDL_SetAlpha(SDL_Surface *surface, Uint32 flag, Uint8 alpha)
{
    surface->flags = (surface->flags & ~SDL_SRCALPHA) | (flag & SDL_SRCALPHA);
    surface->format->alpha = alpha;
    return 0;
}

// Pixels lie in ordinary memory at a fixed address, so locking has nothing to do and always
// succeeds.
int SDL_LockSurface(SDL_Surface * /*surface*/)
{
    return 0;
}

void SDL_UnlockSurface(SDL_Surface * /*surface*/) {}

Uint32 SDL_MapRGBA(const SDL_PixelFormat *const format, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    // Each channel loses its low bits and moves to its place: in 5-6-5, red 255 becomes 31, then
    // 0xF800. Without an alpha mask the alpha's loss of 8 leaves 0.
    if (!format->palette)
        return (r >> format->Rloss) << format->Rshift | (g >> format->Gloss) << format->Gshift |
               (b >> format->Bloss) << format->Bshift |
               ((a >> format->Aloss) << format->Ashift & format->Amask);
    // The nearest colour of the palette.
    Uint32 best = 0;
    // -1 means no colour has been compared yet, so the first one is always taken.
    long long bestDistance = -1;
    for (int i = 0; i < format->palette->ncolors; ++i) {
        const SDL_Color &c = format->palette->colors[i];
        const long long dr = c.r - r;
        const long long dg = c.g - g;
        const long long db = c.b - b;
        const long long distance = dr * dr + dg * dg + db * db;
        // Strictly nearer, so the lowest index wins among equal colours. An exact match has
        // distance 0 and cannot be displaced.
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<Uint32>(i);
            bestDistance = distance;
        }
    }
    return best;
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *const format, Uint8 r, Uint8 g, Uint8 b)
{
    return SDL_MapRGBA(format, r, g, b, SDL_ALPHA_OPAQUE);
}

// The rectangle rect (the whole surface when null) clipped to surface.
static SDL_Rect clipped(const SDL_Surface *surface, const SDL_Rect *rect)
{
    int x = rect ? rect->x : 0;
    int y = rect ? rect->y : 0;
    // The far edges are taken before x and y are raised to 0: a rectangle at x -3, 10 wide, ends
    // at 7 and keeps 7 columns. The sums are made in int, where the 16-bit fields cannot overflow.
    int right = rect ? x + rect->w : surface->w;
    int bottom = rect ? y + rect->h : surface->h;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    right = right > surface->w ? surface->w : right;
    bottom = bottom > surface->h ? surface->h : bottom;
    // A rectangle wholly outside gets width or height 0, so the callers' loops do not run.
    return {static_cast<Sint16>(x), static_cast<Sint16>(y),
            static_cast<Uint16>(right > x ? right - x : 0),
            static_cast<Uint16>(bottom > y ? bottom - y : 0)};
}

int SDL_FillRect(SDL_Surface *surface, SDL_Rect *rect, Uint32 colour)
{
    const SDL_Rect area = clipped(surface, rect);
    const int bytes = surface->format->BytesPerPixel;
    // Below 8 bits several pixels share a byte, which the byte-wise copy below cannot write.
    if (surface->format->BitsPerPixel < 8)
        return -1;
    for (int y = area.y; y < area.y + area.h; ++y) {
        auto *row = static_cast<Uint8 *>(surface->pixels) + y * surface->pitch;
        // Copies the low bytes of colour, as the target is little-endian; memcpy also serves
        // 3-byte pixels, which are not aligned.
        for (int x = area.x; x < area.x + area.w; ++x)
            std::memcpy(row + x * bytes, &colour, static_cast<std::size_t>(bytes));
    }
    return 0;
}

// Blits between 32-bit surfaces of the same masks, the only ones the layered
// format's decoder blits: a plain copy, or with the source's alpha blended
// over the destination's colour (whose own alpha stays), as SDL 1.2 blends.
int SDL_UpperBlit(SDL_Surface *source, SDL_Rect *sourceRect, SDL_Surface *target,
                  SDL_Rect *targetRect)
{
    const SDL_PixelFormat *from = source->format;
    const SDL_PixelFormat *to = target->format;
    // Alpha masks may differ; only the places of the colours must agree, as pixels are copied or
    // mixed without conversion.
    if (from->BitsPerPixel != 32 || to->BitsPerPixel != 32 || from->Rmask != to->Rmask ||
        from->Gmask != to->Gmask || from->Bmask != to->Bmask) {
        SDL_SetError("Blit between these formats is not supported");
        return -1;
    }
    const SDL_Rect s = clipped(source, sourceRect);
    SDL_Rect wanted = {targetRect ? targetRect->x : Sint16{0},
                       targetRect ? targetRect->y : Sint16{0}, s.w, s.h};
    const SDL_Rect d = clipped(target, &wanted);
    // What the target's left and top edges cut off is skipped in the source too: a blit to x -5
    // starts at column 0 and reads from the sixth source column.
    const int shiftX = d.x - wanted.x;
    const int shiftY = d.y - wanted.y;
    const bool blend = (source->flags & SDL_SRCALPHA) && from->Amask != 0;
    for (int y = 0; y < d.h; ++y) {
        const auto *in =
            reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(source->pixels) +
                                             (s.y + shiftY + y) * source->pitch) +
            s.x + shiftX;
        // Rows are stepped in bytes, because the pitch counts bytes, and pixels in whole 32-bit
        // words.
        auto *out = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(target->pixels) +
                                               (d.y + y) * target->pitch) +
                    d.x;
        for (int x = 0; x < d.w; ++x) {
            if (!blend) {
                out[x] = in[x];
                continue;
            }
            const Uint32 a = (in[x] & from->Amask) >> from->Ashift;
            const Uint32 colourMask = from->Rmask | from->Gmask | from->Bmask;
            Uint32 mixed = 0;
            for (const Uint32 mask : {from->Rmask, from->Gmask, from->Bmask}) {
                int shift = 0;
                // Relies on each colour mask having a bit set.
                while (((mask >> shift) & 1) == 0)
                    ++shift;
                const Uint32 sc = (in[x] & mask) >> shift;
                const Uint32 dc = (out[x] & mask) >> shift;
                // The difference may wrap below zero, but the mask drops the excess high bits: 0
                // over 255 at alpha 128 gives 127.
                mixed |= (((sc - dc) * a >> 8) + dc) << shift & mask;
            }
            out[x] = (out[x] & ~colourMask) | mixed;
        }
    }
    // The caller gets back the area really drawn, after clipping.
    if (targetRect)
        *targetRect = d;
    return 0;
}

// Reading a file in memory.
static int memorySeek(SDL_RWops *context, int offset, int whence)
{
    // Any whence but the first two counts from the end: offset -10 in a file of 100 bytes goes to
    // 90.
    Uint8 *base = context->hidden.mem.base;
    Uint8 *at = whence == RW_SEEK_SET   ? base + offset
                : whence == RW_SEEK_CUR ? context->hidden.mem.here + offset
                                        : context->hidden.mem.stop + offset;
    // A position outside the file is moved to its nearest end, so a seek never fails and
    // memoryRead can rely on here lying between base and stop.
    if (at < base)
        at = base;
    if (at > context->hidden.mem.stop)
        at = context->hidden.mem.stop;
    context->hidden.mem.here = at;
    return static_cast<int>(at - base);
}

static int memoryRead(SDL_RWops *context, void *into, int size, int count)
{
    if (size <= 0 || count <= 0)
        return 0;
    const auto left = static_cast<std::size_t>(context->hidden.mem.stop - context->hidden.mem.here);
    std::size_t items = static_cast<std::size_t>(count);
    // Only whole items are read: with 10 bytes left, 3 items of 4 become 2, and the last 2 bytes
    // stay unread. Dividing avoids a product that could overflow.
    if (items > left / static_cast<std::size_t>(size))
        items = left / static_cast<std::size_t>(size);
    std::memcpy(into, context->hidden.mem.here, items * static_cast<std::size_t>(size));
    context->hidden.mem.here += items * static_cast<std::size_t>(size);
    return static_cast<int>(items);
}

static int memoryWrite(SDL_RWops * /*context*/, const void * /*from*/, int /*size*/, int /*count*/)
{
    SDL_SetError("Read-only file");
    return -1;
}

// Frees the context alone; the bytes it read from remain the caller's.
static int memoryClose(SDL_RWops *context)
{
    std::free(context);
    return 0;
}

// Zeroed, so the function pointers are null until the caller sets them.
SDL_RWops *SDL_AllocRW(void)
{
    return static_cast<SDL_RWops *>(std::calloc(1, sizeof(SDL_RWops)));
}

void SDL_FreeRW(SDL_RWops *context)
{
    std::free(context);
}

// The bytes are not copied: they must outlive the context, which closing it frees.
SDL_RWops *SDL_RWFromConstMem(const void *memory, int size)
{
    SDL_RWops *context = SDL_AllocRW();
    if (!context)
        return nullptr;
    context->seek = memorySeek;
    context->read = memoryRead;
    context->write = memoryWrite;
    context->close = memoryClose;
    // Dropping const is harmless here, as memoryWrite refuses every write.
    context->hidden.mem.base = static_cast<Uint8 *>(const_cast<void *>(memory));
    context->hidden.mem.here = context->hidden.mem.base;
    context->hidden.mem.stop = context->hidden.mem.base + size;
    return context;
}

// The worker is handed the file's bytes; it opens no file by name.
SDL_RWops *SDL_RWFromFile(const char * /*file*/, const char * /*mode*/)
{
    SDL_SetError("No files here");
    return nullptr;
}

// Asks for one item of the full size, so it is all or nothing: true only when every byte came.
static bool readBytes(SDL_RWops *source, void *into, int size)
{
    return SDL_RWread(source, into, size, 1) == 1;
}

Uint16 SDL_ReadLE16(SDL_RWops *source)
{
    // The zeros are the result when the file ends too early, so a caller cannot tell that from a
    // stored 0.
    Uint8 b[2] = {0, 0};
    (void)readBytes(source, b, 2);
    return static_cast<Uint16>(b[0] | b[1] << 8);
}

Uint16 SDL_ReadBE16(SDL_RWops *source)
{
    Uint8 b[2] = {0, 0};
    (void)readBytes(source, b, 2);
    return static_cast<Uint16>(b[0] << 8 | b[1]);
}

Uint32 SDL_ReadLE32(SDL_RWops *source)
{
    Uint8 b[4] = {0, 0, 0, 0};
    (void)readBytes(source, b, 4);
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow an int.
    return Uint32{b[0]} | Uint32{b[1]} << 8 | Uint32{b[2]} << 16 | Uint32{b[3]} << 24;
}

Uint32 SDL_ReadBE32(SDL_RWops *source)
{
    Uint8 b[4] = {0, 0, 0, 0};
    (void)readBytes(source, b, 4);
    return Uint32{b[0]} << 24 | Uint32{b[1]} << 16 | Uint32{b[2]} << 8 | Uint32{b[3]};
}

} // extern "C"
