#include "image/TextBrush.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/TextGlyphs.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ScaleImage.h"
#include "kt/core/Object.h"

namespace {

std::mutex fontListLock;
std::list<TextFontRecord>* fontList = nullptr;   // lives for the rest of the run
std::atomic<GlyphRenderer> glyphRenderer{nullptr};
std::atomic<bool> fallbackSaid{false};

constexpr const char* kDefaultFont = "fixed";

ImageInstance* ImageFromBitmap(const GlyphBitmap& bitmap)
{
    ImageInstance* image = NewImage(ImageKindPaintLayer);
    if (!image)
        return nullptr;
    if (!InitImageBuffers(image, bitmap.width, bitmap.height, 8, 0) || !image->workGrey) {
        DisposeObject(ImageObject(image));
        return nullptr;
    }
    for (int32_t y = 0; y < bitmap.height; y++)
        std::memcpy(image->workGrey[y], bitmap.pixels + size_t(y) * size_t(bitmap.width), size_t(bitmap.width));
    return image;
}

// Box-averages the coverage down by factor into a new image of outW x outH.
ImageInstance* Downsample(ImageInstance* big, int32_t factor, int32_t outW, int32_t outH)
{
    ImageInstance* image = NewImage(ImageKindPaintLayer);
    if (!image)
        return nullptr;
    if (!InitImageBuffers(image, outW, outH, 8, 0) || !image->workGrey) {
        DisposeObject(ImageObject(image));
        return nullptr;
    }
    const uint32_t area = uint32_t(factor * factor);
    for (int32_t y = 0; y < outH; y++)
        for (int32_t x = 0; x < outW; x++) {
            uint32_t sum = 0;
            for (int32_t j = 0; j < factor; j++) {
                const uint8_t* row = big->workGrey[y * factor + j] + x * factor;
                for (int32_t i = 0; i < factor; i++)
                    sum += row[i];
            }
            image->workGrey[y][x] = uint8_t((sum + area / 2) / area);
        }
    return image;
}

bool SameKey(const TextFontRecord& r, const char* name, int32_t size, int32_t style, int32_t oversampling,
             const FontRecord* font)
{
    return r.size == size && r.oversampling == oversampling && r.style == style && r.font == font &&
           std::strncmp(r.name, name, sizeof r.name - 1) == 0;
}

} // namespace

const char* ResolveTextFont(TextFontRecord* font)
{
    if (!font)
        return nullptr;
    if (font->resolved)
        return font->loadName;
    const long pixels = long(font->size) * font->oversampling;
    const FontRecord* record = font->font;
    if (!record && font->name[0]) {
        size_t count = 0;
        FontRecord* records = ServerFontRecords(&count);
        for (size_t i = 0; i < count && !record; i++)
            if (records[i].PixelSize == 0 && strcasecmp(records[i].Family, font->name) == 0)
                record = &records[i];
    }
    char name[sizeof font->loadName] = "";
    if (record)
        BuildTextFontName(record, pixels, name, sizeof name);
    if (!record || !ServerHasFont(name)) {
        std::snprintf(name, sizeof name, "%s", kDefaultFont);
        if (!fallbackSaid.exchange(true))
            std::fprintf(stderr, "Lumivar: font \"%s\" cannot be loaded; text uses the server's default font\n",
                         font->name[0] ? font->name : (record ? record->Family : ""));
    }
    std::memcpy(font->loadName, name, sizeof name);
    font->resolved = true;
    return font->loadName;
}

ImageInstance* RenderTextBrush(const TextFontRecord* font, const char* text, int length)
{
    if (!font || !font->font || !text || length <= 0)
        return nullptr;
    if (font->size < kMinTextSize || font->size > kMaxTextSize || font->oversampling < 1 ||
        font->oversampling > kMaxTextOversampling)
        return nullptr;
    char name[300];
    BuildTextFontName(font->font, long(font->size) * font->oversampling, name, sizeof name);
    return RenderTextBrushNamed(name, font->oversampling, text, length);
}

ImageInstance* RenderTextBrushNamed(const char* xName, int32_t oversampling, const char* text, int length)
{
    if (!xName || oversampling < 1 || oversampling > kMaxTextOversampling)
        return nullptr;
    GlyphBitmap bitmap;
    if (!RenderGlyphBitmap(xName, text, length, &bitmap))
        return nullptr;
    const int32_t outW = bitmap.width / oversampling, outH = bitmap.height / oversampling;
    ImageInstance* image = nullptr;
    if (outW > 0 && outH > 0) {
        image = ImageFromBitmap(bitmap);
        if (image && oversampling > 1) {
            ImageInstance* small = Downsample(image, oversampling, outW, outH);
            DisposeObject(ImageObject(image));
            image = small;
        }
        if (image) {
            image->layerRect.x = image->layerRect.y = 0;
            image->layerRect.width = int16_t(std::min<int32_t>(outW, INT16_MAX));
            image->layerRect.height = int16_t(std::min<int32_t>(outH, INT16_MAX));
        }
    }
    FreeGlyphBitmap(&bitmap);
    return image;
}

TextFontRecord* GetTextFont(const char* name, int32_t size, int32_t style, int32_t oversampling,
                            const FontRecord* font)
{
    if (!name)
        name = "";
    size = std::clamp(size, kMinTextSize, kMaxTextSize);
    oversampling = std::clamp(oversampling, 1, kMaxTextOversampling);
    std::lock_guard lock(fontListLock);
    if (!fontList)
        fontList = new (std::nothrow) std::list<TextFontRecord>;
    if (!fontList)
        return nullptr;
    for (TextFontRecord& r : *fontList)
        if (SameKey(r, name, size, style, oversampling, font))
            return &r;
    try {
        TextFontRecord& r = fontList->emplace_back();
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.size = size;
        r.style = style;
        r.oversampling = oversampling;
        r.font = font;
        r.loadName[0] = '\0';
        r.resolved = false;
        return &r;
    } catch (...) {
        return nullptr;
    }
}

const TextGlyph* GetGlyph(TextFontRecord* font, uint8_t ch)
{
    if (!font || ch == '\r' || ch == '\n' || ch == 0)
        return nullptr;
    {
        std::lock_guard lock(font->glyphLock);
        for (const TextGlyph& g : font->glyphs)
            if (g.character == ch)
                return g.image ? &g : nullptr;
    }
    // The glyph is rendered without the lock: making and dropping its
    // images takes the document list's semaphore, and layouts ask for
    // glyphs under a view's render lock, which comes after it.
    ImageInstance* image = nullptr;
    if (GlyphRenderer renderer = glyphRenderer.load()) {
        image = renderer(font, ch);
    } else {
        const char text[1] = {char(ch)};
        image = font->font ? RenderTextBrush(font, text, 1) : nullptr;
        if (!image) {
            char name[sizeof font->loadName] = {};
            {
                std::lock_guard lock(font->glyphLock);
                std::snprintf(name, sizeof name, "%s", ResolveTextFont(font));
            }
            // The default font comes at its own size only.
            const int32_t factor = std::strcmp(name, kDefaultFont) == 0 ? 1 : font->oversampling;
            image = RenderTextBrushNamed(name, factor, text, 1);
        }
    }
    std::unique_lock lock(font->glyphLock);
    // Another thread may have rendered it meanwhile: its glyph stays.
    for (const TextGlyph& g : font->glyphs)
        if (g.character == ch) {
            lock.unlock();
            if (image)
                DisposeObject(ImageObject(image));
            return g.image ? &g : nullptr;
        }
    try {
        // A failed glyph is kept as none, so it is not asked for again.
        TextGlyph& g = font->glyphs.emplace_back();
        g.image = image;
        g.character = ch;
        g.advance = image ? image->width : 0;
        g.height = image ? image->height : 0;
        return image ? &g : nullptr;
    } catch (...) {
        lock.unlock();
        if (image)
            DisposeObject(ImageObject(image));
        return nullptr;
    }
}

int64_t MeasureText(TextFontRecord* font, const char* text, int32_t n)
{
    int64_t width = 0;
    for (int32_t i = 0; text && i < n && text[i]; i++)
        if (const TextGlyph* g = GetGlyph(font, uint8_t(text[i])))
            width += g->advance;
    return width;
}

void SetGlyphRenderer(GlyphRenderer renderer)
{
    glyphRenderer.store(renderer);
}
