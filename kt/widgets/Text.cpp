/*
 * Shows a label or a formatted number in a layout box, upright or in quarter turns, with a
 * selected state that changes its colours. TextDispatch handles the class's own method IDs and
 * hands others, such as Kt_SetLabel, to the Root object in obj->super; the label and the box live
 * in that Root part. Layout and drawing both take their text from Shown and split it with
 * ForEachLine. Once a number is set, the label serves as its format.
 */
#include "kt/widgets/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/graphics.h"
#include "kt/core/Root.h"
#include "kt/core/RootData.h"

namespace {

KtClass textClass;

constexpr int32_t kMaxTextWidth = 1280;
constexpr uint32_t kPenGrey = 0, kPenBlack = 1, kPenWhite = 2, kPenBlue = 3;

struct TextData {
    KtObject header;
    int32_t number;
    // Written by AskMinMax; Draw counts the lines again itself.
    uint16_t lines;
    // Set by whichever thread selects the text, read by its window's thread.
    std::atomic<uint8_t> selected;
    // Zero shows the label as it is. Kt_SetTextNumber sets it to 1, and no method here clears it.
    uint8_t numberMode;
    // Zero lets Draw fill the box with a pen when no true-colour fill applies; any other value
    // skips that pen fill.
    uint8_t style;
    uint8_t rotation;      // quarter turns
    char numberText[KtTextNumberChars + 1];
};

TextData* AsText(KtObject* obj)
{
    return reinterpret_cast<TextData*>(obj);
}

RootData* RootOf(KtObject* obj)
{
    return AsRoot(RootPart(obj));
}

// The returned text is borrowed from the object. A null label becomes an empty string, so callers
// may read text[0] unchecked.
const char* Shown(KtObject* obj)
{
    TextData* t = AsText(obj);
    if (t->numberMode)
        return t->numberText;
    const char* label = RootOf(obj)->label;
    return label ? label : "";
}

// A line break separates lines rather than ending them: "a\nb" and "a\n" both count 2, the second
// one with an empty last line. ForEachLine makes the same number of visits.
int CountLines(const char* text)
{
    if (!text[0])
        return 0;
    int lines = 1;
    for (const char* c = text; *c; ++c)
        lines += *c == '\n';
    return lines;
}

// Calls visit(start, length) for each line of the text.
template <typename Visit>
void ForEachLine(const char* text, Visit&& visit)
{
    if (!text[0])
        return;
    for (const char* start = text;;) {
        const char* end = std::strchr(start, '\n');
        const int length = end ? static_cast<int>(end - start) : static_cast<int>(std::strlen(start));
        // The piece is not terminated at its end, so the visitor must use the length.
        visit(start, length);
        if (!end)
            break;
        start = end + 1;
    }
}

// numberText depends on both the number and the label. AskMinMax calls this before measuring, so a
// changed label reaches the number text at the next layout.
void Reformat(KtObject* obj)
{
    TextData* t = AsText(obj);
    FormatTextNumber(t->numberText, sizeof t->numberText, RootOf(obj)->label, t->number);
}

// Without render info there is no font to measure with, so the box keeps its old sizes.
KtWord AskMinMax(KtObject* obj)
{
    TextData* t = AsText(obj);
    RenderInfo* ri = RootPart(obj)->renderInfo;
    if (!ri)
        return 0;
    if (t->numberMode)
        Reformat(obj);
    const char* text = Shown(obj);
    LayoutBox& box = RootOf(obj)->box;
    t->lines = static_cast<uint16_t>(CountLines(text));
    int32_t width = 0;
    ForEachLine(text, [&](const char* line, int length) {
        if (ri->rastPort)
            width = std::max(width, TextLength(ri->rastPort, line, length));
    });
    // The minimum width already in the box is a floor: a shorter text does not make the box
    // narrower.
    width = std::max(width, box.minWidth);
    const int32_t height = static_cast<int32_t>(t->lines * ri->fontHeight);
    // A quarter turn swaps the sides and fixes the size: a text 80 wide and 12 high gets a box 12
    // wide and 80 high.
    if (t->rotation == 1 || t->rotation == 3) {
        box.minWidth = box.maxWidth = box.width = height;
        box.minHeight = box.maxHeight = box.height = width;
        return 0;
    }
    box.minWidth = width;
    box.minHeight = height;
    box.maxHeight = height;
    box.maxWidth = std::max(kMaxTextWidth, width);
    box.width = width;
    box.height = height;
    return 0;
}

KtWord Draw(KtObject* obj)
{
    TextData* t = AsText(obj);
    const LayoutBox& box = RootOf(obj)->box;
    // A text at the window's left or top edge draws too; only an empty box does not.
    if (box.width <= 0 || box.height <= 0)
        return 0;
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return 0;
    RastPort* rp = ri->rastPort;
    const int right = box.left + box.width - 1, bottom = box.top + box.height - 1;
    uint32_t background = kPenGrey;
    const bool selected = t->selected.load(std::memory_order_relaxed) != 0;
    // Only the blue pen fill changes background. After a true-colour fill it stays grey, so the
    // pen choice below gives black text even when selected.
    if (!selected) {
        if (box.backgroundColour && ri->trueColour)
            FillRectRGB(rp, box.left + 1, box.top + 1, box.width - 2, box.height - 2, box.backgroundColour);
        else if (t->style == 0) {
            SetABPenDrMd(rp, kPenGrey, 0, JAM1);
            RectFill(rp, box.left, box.top, right, bottom);
        }
    } else {
        if (box.shadowColour && ri->trueColour)
            FillRectRGB(rp, box.left + 1, box.top + 1, box.width - 2, box.height - 2, box.shadowColour);
        else if (t->style == 0) {
            SetABPenDrMd(rp, kPenBlue, 0, JAM1);
            RectFill(rp, box.left, box.top, right, bottom);
            background = kPenBlue;
        }
    }
    const bool disabled = DoMethod(obj, Kt_IsDisabled) != 0;
    uint32_t pen = disabled ? ri->greyPen : (selected && background == kPenBlue ? kPenWhite : kPenBlack);
    SetABPenDrMd(rp, pen, background, JAM1);
    const char* text = Shown(obj);
    const int fontH = static_cast<int>(ri->fontHeight);
    if (t->rotation == 0 || t->rotation == 2) {
        const int lines = CountLines(text);
        // Centres the block of lines and steps down to the first baseline. With top 10, height 40,
        // two lines of font height 12 and baseline 9: (40 - 26) / 2 = 7, so y is 10 + 9 + 1 + 7 =
        // 27 and the second line goes at 39.
        int y = box.top + rp->TxBaseline + 1 + (box.height - (lines * fontH + 2)) / 2;
        ForEachLine(text, [&](const char* line, int length) {
            Move(rp, box.left + (box.width - TextLength(rp, line, length)) / 2, y);
            RastText(rp, line, length);
            y += fontH;
        });
    } else {
        // At 90 or 270 degrees only the first line is drawn; later visits return at once.
        ForEachLine(text, [&, first = true](const char* line, int length) mutable {
            if (!first)
                return;
            first = false;
            // The turned text hangs down from the pen: its column starts at the top.
            Move(rp, box.left, box.top);
            DrawTextRotated(rp, line, length, t->rotation * 90);
        });
    }
    // The rast port is shared with other drawing, so the pens and mode are put back before the
    // lock is released.
    SetABPenDrMd(rp, kPenBlack, kPenGrey, JAM2);
    UnlockRender(obj);
    return 0;
}

// Returns the outermost object after a change, or 0 when the text was already in that state.
KtWord Select(KtObject* obj, bool on)
{
    TextData* t = AsText(obj);
    // The exchange sets the flag and tells the old value in one step, so of two threads selecting
    // at once only one redraws.
    if (t->selected.exchange(on ? 1 : 0) == (on ? 1 : 0))
        return 0;
    DoMethod(OutermostObject(obj), Kt_DrawObject);
    return ToKtWord(OutermostObject(obj));
}

KtObject* TextNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    AsText(obj)->lines = 1;
    return obj;
}

KtWord TextDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord TextDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    TextData* t = AsText(obj);
    switch (methodID) {
    case Kt_SetTextNumber:
        t->number = static_cast<int32_t>(args[0]);
        t->numberMode = 1;
        Reformat(obj);
        Draw(obj);
        return 0;
    case Kt_GetTextNumber:
        // Widened through a signed type so that a negative number keeps its sign.
        return static_cast<KtWord>(static_cast<intptr_t>(t->number));
    case Kt_SetTextStyle:
        t->style = static_cast<uint8_t>(args[0]);
        return t->style;
    case Kt_GetTextStyle:
        return t->style;
    case Kt_SetTextRotation:
        // Whole quarter turns modulo 4: 270 gives 3, 360 gives 0 and -90 gives 3. Angles in
        // between are cut towards zero, so 135 gives 1.
        t->rotation = static_cast<uint8_t>((static_cast<int32_t>(args[0]) / 90) & 3);
        return 0;
    case Kt_GetTextRotation:
        return static_cast<KtWord>(t->rotation * 90);
    case Kt_Select:
        return Select(obj, true);
    case Kt_Deselect:
        return Select(obj, false);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        if (!ObjectHitTest(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
            return 0;
        return Select(obj, methodID == Kt_SelectAt);
    case Kt_HandleIDCMP:
        return 0;
    case Kt_AskMinMax:
        return AskMinMax(obj);
    case Kt_DrawObject:
        return Draw(obj);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kTextMethods[] = {
    {Kt_SetLabel, "Kt_SetLabel", KtMethodKindSet, Kt_GetLabel, "%s", 0, nullptr, 0, 0},
    {Kt_GetLabel, "Kt_GetLabel", KtMethodKindGet, Kt_SetLabel, nullptr, 0, "%s", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// Copies the format piece by piece into safe and checks it on the way: "%5d items" becomes "%5ld
// items", while "%d/%d" has two conversions and falls back to "%ld".
void FormatTextNumber(char* out, int size, const char* format, long value)
{
    if (!out || size <= 0)
        return;
    // Rebuilt with a long conversion, so whatever length the label names,
    // the argument passed matches.
    std::string safe;
    int conversions = 0;
    bool valid = format != nullptr && format[0] != '\0';
    for (const char* c = format; valid && *c; ++c) {
        if (*c != '%') {
            safe += *c;
            continue;
        }
        if (c[1] == '%') {
            safe += "%%";
            ++c;
            continue;
        }
        std::string spec = "%";
        ++c;
        while (*c && std::strchr("-+ #0", *c))
            spec += *c++;
        while (*c >= '0' && *c <= '9')
            spec += *c++;
        if (*c == '.') {
            spec += *c++;
            while (*c >= '0' && *c <= '9')
                spec += *c++;
        }
        // The label's own length letters are dropped, since one 'l' is added below to match the
        // long argument.
        while (*c == 'l' || *c == 'h')
            ++c;
        // The end of the text is tested first because strchr also finds the terminating zero. A
        // '*' width is refused here too; it would need a second argument.
        if (!*c || !std::strchr("diuxXo", *c)) {
            valid = false;
            break;
        }
        spec += 'l';
        spec += *c;
        safe += spec;
        ++conversions;
    }
    if (!valid || conversions != 1)
        safe = "%ld";
    if (std::snprintf(out, static_cast<size_t>(size), safe.c_str(), value) < 0)
        out[0] = '\0';
}

uint32_t InitTextClass()
{
    return InitClass(&textClass, KtClassSpec{"Text", "Text class", TextClassWord, "Root", TextNew, TextDispose,
                                             TextDispatch, kTextMethods, sizeof(TextData), 100});
}

void FreeTextClass()
{
    FreeClass(&textClass);
}
