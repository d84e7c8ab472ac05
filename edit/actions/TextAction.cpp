/*
 * Keeps a block of text as an editable action and turns it into glyph coverage on an image layer.
 * Doing the action reads the box from the superclass's points, gets a font, lets Layout place the
 * glyphs and adds each one to the layer or its alpha child. Key input edits the text and cursor
 * index, then replays the layer. The cursor bar is drawn only into the view, so its shown flag and
 * last rectangle, shared by the draw, erase and input paths, have to match what stands there.
 */
#include "edit/actions/TextAction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit/actions/ImageActions.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/TextBrush.h"
#include "image/ToolEvent.h"
#include "image/ViewRender.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

KtClass textActionClass;

// The right shift key, where an input source tells the two apart.
constexpr uint16_t kRightShift = 0x2;

// The object header has to stay the first member, because Instance casts between the two. The font
// and layer pointers are borrowed: nothing here frees them.
struct TextInstance {
    KtObject header;
    int32_t fontSize;
    char fontName[32];
    char text[kTextCapacity];
    uint8_t transparency;
    uint8_t oversampling;
    int32_t box[4];              // x, y, width, height in layer pixels
    int32_t capacity;
    int32_t cursor;
    int32_t style;
    const FontRecord* font;
    ImageInstance* layer;
    // The cursor bar as last drawn in complement, in layer pixels.
    bool cursorShown;
    // Fixed when the bar is drawn, so that hiding it touches the same pixels even if the cursor or
    // the text has moved since.
    int32_t cursorRect[4];       // x1, y1, x2, y2 inclusive
};

TextInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<TextInstance*>(obj);
}

// Walks the super chain, so it also finds a text action that sits beneath an object of another
// class. A null object or a chain without one gives null.
TextInstance* FindInstance(KtObject* action)
{
    for (KtObject* link = action; link; link = link->super)
        if (link->cls == &textActionClass)
            return Instance(link);
    return nullptr;
}

void Init(KtObject* obj)
{
    TextInstance* action = Instance(obj);
    action->fontSize = 100;
    action->transparency = 255;
    action->oversampling = 1;
    action->capacity = kTextCapacity;
}

bool BreakAfter(char c)
{
    // strchr also matches the terminator of its search string, so a zero byte has to be ruled out
    // first.
    return c == ' ' || (c != 0 && std::strchr("+,-.:;=?", c) != nullptr);
}

int32_t Length(const TextInstance* action)
{
    // Stops at 255 at the most, which leaves the last byte of the array for the terminator.
    return int32_t(strnlen(action->text, kTextCapacity - 1));
}

// The box from the first, second and fourth points, into `box` (kept as it
// is with fewer points). It only reads: the cursor's position is asked for
// from other threads while the step's own thread draws the cursor.
void BoxOf(TextInstance* action, int32_t (&box)[4])
{
    KtObject* points = KtWordObject(DoMethod(action->header.super, Kt_GetActionPoints));
    KtObject* corner[4] = {};
    int n = 0;
    for (KtObject* p = points ? KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)) : nullptr; p && n < 4;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
        corner[n++] = p;
    if (n < 4)
        return;
    auto at = [](KtObject* p, uint32_t id) { return int64_t(int32_t(intptr_t(DoMethod(p, id)))); };
    const int64_t x1 = at(corner[0], Kt_GetActionX), x2 = at(corner[1], Kt_GetActionX);
    const int64_t y1 = at(corner[0], Kt_GetActionY), y4 = at(corner[3], Kt_GetActionY);
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The corners may come in either order, and both ends count as inside: x values 109 and 10
    // give left 10 and width 100. The differences are taken in 64 bits because two 32-bit
    // coordinates far apart would overflow.
    box[0] = fit(std::min(x1, x2));
    box[1] = fit(std::min(y1, y4));
    box[2] = fit(std::llabs(x2 - x1) + 1);
    box[3] = fit(std::llabs(y4 - y1) + 1);
}

void ReadBox(TextInstance* action)
{
    BoxOf(action, action->box);
}

TextFontRecord* Font(TextInstance* action)
{
    return GetTextFont(action->fontName, action->fontSize, action->style, action->oversampling, action->font);
}

struct Line {
    int32_t start, end;    // characters [start, end) placed on it
    int32_t y;
};

// The layout with its lines; the y below the last line in *nextY.
std::vector<PlacedGlyph> Layout(TextFontRecord* font, const char* text, int32_t x0, int32_t y0, int32_t boxWidth,
                                int32_t lineHeight, std::vector<Line>* lines, int64_t* nextY)
{
    std::vector<PlacedGlyph> placed;
    const int32_t length = int32_t(strnlen(text, kTextCapacity - 1));
    int32_t cur = 0;
    int64_t y = y0;
    // Each round takes at least one character, either as part of a line or by the single step for
    // an empty one, so the loop ends whatever the box width is.
    while (cur < length) {
        int32_t n = 0, lastBreak = -1;
        int64_t width = 0;
        for (int32_t i = 0;; i++) {
            if (i > 0) {
                if (const TextGlyph* g = GetGlyph(font, uint8_t(text[cur + i - 1])))
                    width += g->advance;
                if (width > boxWidth) {
                    // With advances of 10 and a box width of 25, "ab cd" overruns at i = 3 with a
                    // break noted after the space, so the line is "ab " and its space hangs past
                    // the edge. "abcd" has no break and ends at i - 1 = 2, giving "ab".
                    n = lastBreak >= 0 ? lastBreak : i - 1;
                    break;
                }
            }
            const char c = cur + i < length ? text[cur + i] : 0;
            if (c == 0 || c == '\n' || c == '\r') {
                n = i;
                break;
            }
            if (BreakAfter(c))
                lastBreak = i + 1;
        }
        const int32_t lineY = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
        if (n > 0) {
            int64_t x = x0;
            for (int32_t k = 0; k < n; k++) {
                const TextGlyph* g = GetGlyph(font, uint8_t(text[cur + k]));
                if (!g)
                    continue;
                placed.push_back(PlacedGlyph{cur + k, int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)), lineY, g});
                x += g->advance;
            }
            if (lines)
                lines->push_back(Line{cur, cur + n, lineY});
            cur += n;
        } else {
            if (lines)
                lines->push_back(Line{cur, cur, lineY});
            // n is 0 for a line break at the start of a line or for a first character wider than
            // the box. That one character is used up without a glyph, and y still moves down by a
            // line.
            cur++;
        }
        // A CR right after the line belongs to it. An LF stays for the next round, where it makes
        // an empty line of its own.
        if (cur < length && text[cur] == '\r')
            cur++;
        y += lineHeight;
    }
    if (nextY)
        *nextY = y;
    return placed;
}

ImageInstance* Target(ImageInstance* layer)
{
    // An alpha layer is drawn into its child where it has one; Do then has to report the change on
    // both images.
    return layer->kind == ImageKindAlphaLayer && layer->alphaChild ? layer->alphaChild : layer;
}

KtWord Do(TextInstance* action, bool quiet)
{
    ImageInstance* layer = action->layer;
    if (!layer)
        return 1;
    ReadBox(action);
    TextFontRecord* font = Font(action);
    if (!font)
        return 1;
    ImageInstance* target = Target(layer);
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const PlacedGlyph& p : Layout(font, action->text, action->box[0], action->box[1], action->box[2],
                                       font->size, nullptr, nullptr)) {
        ImageInstance* glyph = p.glyph->image;
        if (!AddBrushToImage(target, p.x, p.y, glyph, 0, 0, glyph->width, glyph->height))
            continue;
        x1 = std::min(x1, p.x), y1 = std::min(y1, p.y);
        // The right and bottom edges are inclusive: a glyph at x 10 that is 8 wide ends at 17. The
        // sum is made in 64 bits because p.x can be as high as INT32_MAX.
        x2 = std::max(x2, int32_t(std::min<int64_t>(int64_t(p.x) + glyph->width - 1, INT32_MAX)));
        y2 = std::max(y2, int32_t(std::min<int64_t>(int64_t(p.y) + glyph->height - 1, INT32_MAX)));
    }
    if (x1 > x2)
        return 1;
    x1 = std::clamp(x1, 0, layer->width - 1), x2 = std::clamp(x2, 0, layer->width - 1);
    y1 = std::clamp(y1, 0, layer->height - 1), y2 = std::clamp(y2, 0, layer->height - 1);
    if (target != layer)
        NotifyImageRectChanged(target, x1, y1, x2, y2);
    NotifyImageRectChanged(layer, x1, y1, x2, y2);
    if (!quiet)
        RenderLayerRect(layer, x1, y1, x2, y2);
    return 1;
}

bool CursorPosition(TextInstance* action, int32_t* x, int32_t* y)
{
    int32_t box[4];
    // The stored box is the starting value, since BoxOf leaves its argument alone when points are
    // missing. The work is done on a copy so that a query from another thread does not write the
    // shared field.
    std::copy(action->box, action->box + 4, box);
    BoxOf(action, box);
    TextFontRecord* font = Font(action);
    *x = box[0];
    *y = box[1];
    if (!font)
        return false;
    std::vector<Line> lines;
    int64_t nextY = box[1];
    Layout(font, action->text, box[0], box[1], box[2], font->size, &lines, &nextY);
    const int32_t cursor = action->cursor;
    // At a soft wrap one index is both the end of a line and the start of the next. The first
    // match wins, so the cursor stands at the end of the upper line: with lines "ab " and "cd",
    // index 3 is placed behind the space.
    for (const Line& line : lines)
        if (cursor >= line.start && cursor <= line.end && line.end > line.start) {
            *x = int32_t(std::clamp<int64_t>(box[0] + MeasureText(font, action->text + line.start,
                                                                           cursor - line.start),
                                             INT32_MIN, INT32_MAX));
            *y = line.y;
            return true;
        }
    // After the last line (an empty text, or a text ending in a line break).
    const int32_t length = Length(action);
    // A text that does not end in a break keeps the cursor on the last line, as when its last
    // character was dropped for being too wide. For "ab" and a CR, with line height 20 and the box
    // at y 10, the only line is at 10 and index 3 lands at 30.
    if (cursor > 0 && cursor == length && action->text[length - 1] != '\n' && action->text[length - 1] != '\r' &&
        !lines.empty())
        *y = lines.back().y;
    else if (!lines.empty())
        *y = int32_t(std::clamp<int64_t>(nextY, INT32_MIN, INT32_MAX));
    return true;
}

// The cursor bar in complement in the document's view; drawing it twice
// gives the view back.
void ComplementCursor(TextInstance* action)
{
    ImageInstance* document = LayerDocument(action->layer);
    KtObject* view = document ? document->currentView : nullptr;
    if (!view || !IsLiveObject(view))
        return;
    RenderInfo* info = LockRender(view);
    if (!info)
        return;
    if (RastPort* rp = info->rastPort; rp && info->window) {
        // The rectangle is in layer pixels; adding the layer's offset turns it into the document
        // pixels that the view mapping is given.
        const int32_t lx = action->layer->layerRect.x, ly = action->layer->layerRect.y;
        const int x1 = ImageToViewX(document, action->cursorRect[0] + lx);
        const int y1 = ImageToViewY(document, action->cursorRect[1] + ly);
        // Maps the pixel after the bar and steps back one, so a magnified view covers the whole
        // enlarged pixel. In a reduced view both may land on one coordinate; max then keeps the
        // bar at least one view pixel wide.
        const int x2 = std::max(x1, ImageToViewX(document, action->cursorRect[2] + 1 + lx) - 1);
        const int y2 = std::max(y1, ImageToViewY(document, action->cursorRect[3] + 1 + ly) - 1);
        const uint8_t mode = GetDrMd(rp);
        SetDrMd(rp, COMPLEMENT);
        RectFill(rp, x1, y1, x2, y2);
        SetDrMd(rp, mode);
    }
    UnlockRender(view);
}

void DrawCursor(TextInstance* action)
{
    if (!action->layer)
        return;
    // The place is worked out only when the bar is about to appear. Hiding reuses the stored
    // rectangle, because complement cancels out only on exactly the same pixels.
    if (!action->cursorShown) {
        int32_t x = 0, y = 0;
        CursorPosition(action, &x, &y);
        action->cursorRect[0] = x;
        action->cursorRect[1] = y;
        action->cursorRect[2] = x;
        action->cursorRect[3] = int32_t(std::min<int64_t>(int64_t(y) + std::max(action->fontSize, 1) - 1, INT32_MAX));
    }
    ComplementCursor(action);
    action->cursorShown = !action->cursorShown;
}

void EraseCursor(TextInstance* action)
{
    if (!action->cursorShown || !action->layer)
        return;
    action->cursorShown = false;
    RefreshLayerRect(action->layer, action->cursorRect[0], action->cursorRect[1], action->cursorRect[2],
                     action->cursorRect[3]);
}

KtWord HandleInput(TextInstance* action, const KtWord* args)
{
    const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    ImageInstance* document = toolEvent ? toolEvent->document : nullptr;
    if (!document || !document->currentLayer || !toolEvent->event)
        return 2;
    ImageInstance* layer = action->layer ? action->layer : document->currentLayer;
    const KtEvent* event = toolEvent->event;
    const bool shift = (event->Qualifier & (IEQUALIFIER_LSHIFT | kRightShift)) != 0;
    // Keys edit the text under the document's write lock: a replay on
    // another thread draws it under that lock, and readers copy it under it.
    const bool keys = event->Class == IDCMP_RAWKEY || event->Class == IDCMP_VANILLAKEY;
    // Only key events take the lock, so the early returns for ticks and other classes below have
    // nothing to release.
    const bool held = keys && LockImage(document, ImageLockWrite);
    const int32_t length = Length(action);
    char* text = action->text;
    bool changed = false;
    switch (event->Class) {
    case IDCMP_RAWKEY:
        if (event->Code == 78 && action->cursor < length)
            action->cursor++, changed = true;
        else if (event->Code == 79 && action->cursor > 0)
            action->cursor--, changed = true;
        break;
    case IDCMP_VANILLAKEY: {
        const int32_t c = action->cursor;
        if (event->Code == 8) {
            if (c > 0) {
                // With shift, everything before the cursor goes. Without it, "abcd" with the
                // cursor at 3 moves the single "d" to index 2 and clears from index 3 on.
                const int32_t from = shift ? 0 : c - 1;
                std::memmove(text + from, text + c, size_t(length - c));
                std::memset(text + length - (c - from), 0, size_t(kTextCapacity - (length - (c - from))));
                action->cursor = from;
                changed = true;
            }
        } else if (event->Code == 127) {
            if (c < length) {
                // The cursor stays where it is. With shift, `to` is the length, so nothing is
                // moved and all from the cursor on is cleared.
                const int32_t to = shift ? length : c + 1;
                std::memmove(text + c, text + to, size_t(length - to));
                std::memset(text + length - (to - c), 0, size_t(kTextCapacity - (length - (to - c))));
                changed = true;
            }
        } else if (event->Code != 0 && event->Code < 256 && length < action->capacity - 1) {
            // With the capacity of 256 the last insertion happens at length 254; the terminator
            // then goes to index 255, the end of the array.
            std::memmove(text + c + 1, text + c, size_t(length - c));
            text[c] = char(event->Code);
            text[length + 1] = 0;
            action->cursor = c + 1;
            changed = true;
        }
        break;
    }
    case IDCMP_INTUITICKS:
        DrawCursor(action);
        return 1;
    default:
        return 1;
    }
    // The lock is given up before the replay starts, as the replay draws the text under the same
    // lock.
    if (held)
        UnlockImage(document, ImageLockWrite);
    if (changed) {
        EraseCursor(action);
        ReplayImage(layer);
        // The replay drew the layer again: no cursor stands on it now.
        action->cursorShown = false;
    }
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    TextInstance* action = Instance(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(catalogue::kText));
    case Kt_DoAction:
        return Do(action, false);
    case Kt_DoActionQuiet:
        return Do(action, true);
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_ShowAction:
        // DrawCursor toggles, so calling it with the bar already up would remove it.
        if (!action->cursorShown)
            DrawCursor(action);
        return DoMethodA(obj->super, methodID, args);
    case Kt_HideAction: {
        const KtWord answer = DoMethodA(obj->super, methodID, args);
        EraseCursor(action);
        return answer;
    }
    case Kt_HandleActionInput:
        return HandleInput(action, args);
    case Kt_DrawTextCursor:
        DrawCursor(action);
        return 0;
    case Kt_EraseTextCursor:
        EraseCursor(action);
        return 0;
    case Kt_SetTextActionFontSize:
        action->fontSize = std::clamp(int32_t(intptr_t(args[0])), kMinTextSize, kMaxTextSize);
        return 0;
    case Kt_GetTextActionFontSize:
        return KtWord(intptr_t(action->fontSize));
    case Kt_SetTextActionFontName:
        // Names longer than 31 characters are cut, and a null becomes the empty name.
        std::snprintf(action->fontName, sizeof action->fontName, "%s",
                      KtWordPointer<const char>(args[0]) ? KtWordPointer<const char>(args[0]) : "");
        return 0;
    case Kt_GetTextActionFontName:
        return KtWord(action->fontName);
    case Kt_SetTextActionString: {
        const char* s = KtWordPointer<const char>(args[0]);
        // Clearing the whole array first gives the copy its terminator, since at most 255 bytes
        // are copied.
        std::memset(action->text, 0, sizeof action->text);
        if (s)
            std::memcpy(action->text, s, strnlen(s, kTextCapacity - 1));
        // A shorter text would leave the cursor past its end, where the lengths passed to memmove
        // in HandleInput would turn negative.
        action->cursor = std::min(action->cursor, Length(action));
        return 0;
    }
    case Kt_GetTextActionString:
        return KtWord(action->text);
    case Kt_SetTextActionTrans:
        action->transparency = uint8_t(std::clamp<intptr_t>(intptr_t(args[0]), 0, 255));
        return 0;
    case Kt_GetTextActionTrans:
        return action->transparency;
    case Kt_SetTextActionAntiAlias:
        action->oversampling = uint8_t(std::clamp<intptr_t>(intptr_t(args[0]), 1, kMaxTextOversampling));
        return 0;
    case Kt_GetTextActionAntiAlias:
        return action->oversampling;
    case Kt_SetTextActionStyle:
        action->style = int32_t(intptr_t(args[0]));
        return 0;
    case Kt_GetTextActionStyle:
        return KtWord(intptr_t(action->style));
    case Kt_SetTextActionFont:
        action->font = KtWordPointer<const FontRecord>(args[0]);
        return 0;
    case Kt_GetTextActionFont:
        return KtWord(action->font);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr MethodDesc Row(uint32_t id, const char* name, uint32_t kind, uint32_t setter, const char* format)
{
    return kind == KtMethodKindSet ? MethodDesc{id, name, kind, 0, format, 0, nullptr, 0, 0}
                                   : MethodDesc{id, name, kind, setter, nullptr, 0, format, 0, 0};
}

// The style and font methods are answered by Dispatch but have no row here. The zero row closes
// the table, so new rows go before it.
const MethodDesc textMethods[] = {
    Row(Kt_SetTextActionFontSize, "Kt_SetTextActionFontSize", KtMethodKindSet, 0, "%ld"),
    Row(Kt_GetTextActionFontSize, "Kt_GetTextActionFontSize", KtMethodKindGet, Kt_SetTextActionFontSize, "%ld"),
    Row(Kt_SetTextActionFontName, "Kt_SetTextActionFontName", KtMethodKindSet, 0, "%s"),
    Row(Kt_GetTextActionFontName, "Kt_GetTextActionFontName", KtMethodKindGet, Kt_SetTextActionFontName, "%s"),
    Row(Kt_SetTextActionString, "Kt_SetTextActionString", KtMethodKindSet, 0, "%s"),
    Row(Kt_GetTextActionString, "Kt_GetTextActionString", KtMethodKindGet, Kt_SetTextActionString, "%s"),
    Row(Kt_SetTextActionTrans, "Kt_SetTextActionTrans", KtMethodKindSet, 0, "%ld"),
    Row(Kt_GetTextActionTrans, "Kt_GetTextActionTrans", KtMethodKindGet, Kt_SetTextActionTrans, "%ld"),
    Row(Kt_SetTextActionAntiAlias, "Kt_SetTextActionAntiAlias", KtMethodKindSet, 0, "%ld"),
    Row(Kt_GetTextActionAntiAlias, "Kt_GetTextActionAntiAlias", KtMethodKindGet, Kt_SetTextActionAntiAlias, "%ld"),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

std::vector<PlacedGlyph> LayOutText(TextFontRecord* font, const char* text, int32_t x0, int32_t y0,
                                    int32_t boxWidth, int32_t lineHeight)
{
    if (!font || !text)
        return {};
    return Layout(font, text, x0, y0, boxWidth, lineHeight, nullptr, nullptr);
}

bool GetTextActionBox(KtObject* obj, int32_t box[4])
{
    TextInstance* action = FindInstance(obj);
    if (!action)
        return false;
    int32_t read[4];
    std::copy(action->box, action->box + 4, read);
    BoxOf(action, read);
    std::copy(read, read + 4, box);
    return true;
}

// Also answers false when no font can be had; the index and the box corner are by then already
// written.
bool GetTextCursor(KtObject* obj, int32_t* index, int32_t* x, int32_t* y)
{
    TextInstance* action = FindInstance(obj);
    if (!action)
        return false;
    *index = action->cursor;
    return CursorPosition(action, x, y);
}

uint32_t InitTextActionClass()
{
    return InitImageActionClass(&textActionClass,
                                ImageActionSpec{"TextAction", TextActionClassWord, "Data/Images/ToolBar/Text",
                                                ActionText, Dispatch, nullptr, textMethods, sizeof(TextInstance),
                                                Init});
}
