/*
 * Implements an editable one-line text field on top of a Root object. Input events and set methods
 * change the buffer under the field's lock, then release it and redraw; the end of editing also
 * notifies the outermost object with the text or the number. Drawing works on a copy of the buffer
 * and leaves behind the scroll position that a later mouse press needs to find the character hit.
 * The buffer functions at the end know nothing of objects, locks or drawing, so their callers must
 * hold the lock when the buffer is shared.
 */
#include "kt/widgets/StringEdit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

// Its address also identifies the class: StringEditTextOf compares each link's cls with it.
KtClass stringEditClass;

constexpr uint16_t kShiftQualifiers = 0x3;  // left or right shift

// The buffer may be set from other threads (a scan setting a path field)
// while the window thread types into it; every change and every copy for
// drawing goes through the field's lock. Kt_GetString still hands out the
// live buffer, as callers expect.
struct StringEditData {
    // Must stay first, because AsField casts the object pointer straight to this struct.
    KtObject header;
    StringEditBuffer buffer;
    // Not recursive: Draw, Announce and EndEditing take it themselves, so calling them with it
    // held would deadlock.
    std::mutex lock;
    uint32_t flags;
    // First character shown by the last completed Draw; PressInside counts from it.
    int32_t scroll;
    // Nonzero while the field shows its cursor and accepts keys.
    int32_t active;
};

StringEditData* AsField(KtObject* obj)
{
    return reinterpret_cast<StringEditData*>(obj);
}

LayoutBox* BoxOf(KtObject* obj)
{
    return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
}

// ---- Drawing ---------------------------------------------------------------

void Draw(KtObject* obj, StringEditData* f)
{
    const LayoutBox* box = BoxOf(obj);
    if (!box || box->width <= 0 || box->height <= 0)
        return;
    // Copying text, cursor and active flag in one locked step keeps them consistent with each
    // other, and the lock is not held during the slow rendering calls.
    StringEditBuffer shown;
    int32_t active;
    {
        std::lock_guard guard(f->lock);
        shown = f->buffer;
        active = f->active;
    }
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return;
    RastPort* rp = ri->rastPort;
    const int32_t length = StringEditLength(shown);
    // One space width is held back so that the block cursor still has room when it stands after
    // the last character.
    const int32_t room = box->width - TextLength(rp, " ", 1);
    auto fitFrom = [&](int32_t start) {
        return room > 0 ? TextFit(rp, shown.text + start, length - start, nullptr, nullptr, 1, room, box->height)
                        : 0;
    };
    // Computed afresh from the start of the text on every draw, so the view moves back by itself
    // when the text gets shorter or the cursor goes left.
    const int32_t scroll = StringEditScroll(length, shown.cursor, fitFrom);
    const int32_t count = fitFrom(scroll);
    Move(rp, box->left, box->top + rp->TxBaseline);
    SetABPenDrMd(rp, 1, 0, JAM2);
    RastText(rp, shown.text + scroll, count);
    SetAPen(rp, 0);
    const int32_t right = box->left + box->width - 1, bottom = box->top + box->height - 1;
    // RastText leaves cp_x just after the last character. The rest of the box is cleared to remove
    // what a longer text left there; the test avoids a RectFill with its left edge beyond its
    // right one.
    if (rp->cp_x <= right)
        RectFill(rp, rp->cp_x, box->top, right, bottom);
    if (active) {
        SetABPenDrMd(rp, 2, 3, JAM2);
        // The cursor is the character under it drawn again in other pens, or a space at the end of
        // the text. The scroll never exceeds the cursor, so the measured count cannot be negative.
        Move(rp, box->left + TextLength(rp, shown.text + scroll, shown.cursor - scroll), box->top + rp->TxBaseline);
        RastText(rp, shown.cursor < length ? shown.text + shown.cursor : " ", 1);
    }
    UnlockRender(obj);
    std::lock_guard guard(f->lock);
    f->scroll = scroll;
}

void AskMinMax(KtObject* obj, StringEditData* f)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    LayoutBox* box = BoxOf(obj);
    if (!ri || !box)
        return;
    RastPort* rp = ri->rastPort;
    std::lock_guard guard(f->lock);
    // A numeric field takes the average width of the digits measured here as its cell, any other
    // field the font's cell width.
    const int32_t cell = (f->flags & KtStringNumeric) ? TextLength(rp, "023456789", 9) / 9
                                                      : static_cast<int32_t>(FontCellWidth(ri));
    const int32_t maxLength = f->buffer.maxLength;
    // A field of up to 63 characters has one fixed width, a longer one may shrink to a single
    // cell. With a cell of 8, a maximum of 20 gives 160 for both limits, while 255 gives 8 to
    // 2040.
    box->minWidth = maxLength > 63 ? cell : cell * maxLength;
    // std::clamp below needs its lower limit to be no greater than its upper one.
    box->maxWidth = std::max(cell * maxLength, box->minWidth);
    box->width = std::clamp(TextLength(rp, f->buffer.text, StringEditLength(f->buffer)), box->minWidth,
                            box->maxWidth);
    box->minHeight = box->height = box->maxHeight = static_cast<int32_t>(ri->fontHeight);
}

// ---- Announcing --------------------------------------------------------------

void Announce(KtObject* obj, StringEditData* f)
{
    KtObject* outer = OutermostObject(obj);
    if (f->flags & KtStringNumeric) {
        int32_t number;
        {
            std::lock_guard guard(f->lock);
            number = StringEditNumber(f->buffer.text);
        }
        FireNotify(outer, Kt_SetNumber, number);
    } else {
        FireNotify(outer, Kt_SetString, f->buffer.text);
    }
}

// Common end of editing for RETURN, TAB, a press outside, Kt_SetString and Kt_SetNumber. The flag
// is cleared before drawing so that the cursor block disappears, and the announcement comes last.
void EndEditing(KtObject* obj, StringEditData* f)
{
    {
        std::lock_guard guard(f->lock);
        f->active = 0;
    }
    Draw(obj, f);
    Announce(obj, f);
}

// ---- Input -------------------------------------------------------------------

void PressInside(KtObject* obj, StringEditData* f, const LayoutBox& box, int32_t x)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    RastPort* rp = ri ? ri->rastPort : nullptr;
    {
        std::lock_guard guard(f->lock);
        const int32_t length = StringEditLength(f->buffer);
        // The text may have become shorter since the scroll was stored, so it is limited to the
        // present length.
        const int32_t scroll = std::min(f->scroll, length);
        const int32_t distance = x - box.left;
        // Counts the characters that fit wholly between the left edge and the press, which puts
        // the cursor on the character hit. With 8-pixel characters, a scroll of 3 and a press 20
        // pixels in, two fit and the cursor becomes 5.
        const int32_t fit = distance > 0 ? TextFit(rp, f->buffer.text + scroll, length - scroll, nullptr, nullptr,
                                                   1, distance, box.height)
                                         : 0;
        f->buffer.cursor = scroll + fit;
        f->active = 1;
    }
    Draw(obj, f);
}

KtWord HandleInput(KtObject* obj, StringEditData* f, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    const LayoutBox* box = BoxOf(obj);
    if (!event || !box)
        return 0;
    // Presses are handled before the active test below, since a press inside is what activates an
    // idle field and a press elsewhere ends the editing of an active one.
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (ObjectHitTest(obj, event->PointerX, event->PointerY))
            PressInside(obj, f, *box, event->PointerX);
        else if (f->active)
            EndEditing(obj, f);
        return 0;
    }
    if (!f->active)
        return 0;
    if (event->Class == IDCMP_RAWKEY) {
        bool moved;
        {
            std::lock_guard guard(f->lock);
            moved = StringEditCursorKey(f->buffer, event->Code);
        }
        // At either end of the text the cursor does not move and the redraw is saved.
        if (moved)
            Draw(obj, f);
        return 0;
    }
    if (event->Class == IDCMP_VANILLAKEY) {
        StringEditKey result;
        {
            std::lock_guard guard(f->lock);
            result = StringEditVanillaKey(f->buffer, static_cast<uint8_t>(event->Code), event->Qualifier);
        }
        if (result == StringEditKey::Ended) {
            EndEditing(obj, f);
        } else if (result == StringEditKey::Edited) {
            Draw(obj, f);
            if (f->flags & KtStringAnnounceEdits)
                Announce(obj, f);
        }
    }
    return 0;
}

// ---- Class -------------------------------------------------------------------

KtObject* StringEditNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    StringEditData* f = AsField(obj);
    // The mutex needs a real constructor call in memory that comes from NewInstance. It is built
    // only after Root exists, so the failure path above has no mutex to destroy.
    new (&f->lock) std::mutex();
    f->buffer.maxLength = KtStringEditMaxChars;
    return obj;
}

KtWord StringEditDispose(KtObject* obj)
{
    // Matches the placement new in StringEditNew; FreeInstance is given only the object and the
    // mutex must end before its memory does.
    AsField(obj)->lock.~mutex();
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord StringEditDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    StringEditData* f = AsField(obj);
    switch (methodID) {
    // The braces end the lock before EndEditing, which takes it again. Setting the text from the
    // program therefore also stops editing, redraws and announces, as RETURN does.
    case Kt_SetString: {
        std::lock_guard guard(f->lock);
        StringEditSetText(f->buffer, KtWordPointer<const char>(args[0]));
    }
        EndEditing(obj, f);
        return 0;
    case Kt_GetString:
        return ToKtWord(f->buffer.text);
    case Kt_SetStringFlags:
        f->flags = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_SetMaxChars: {
        std::lock_guard guard(f->lock);
        const auto wanted = static_cast<uint32_t>(args[0]);
        // Compared as unsigned, so -1 turns into a huge value and gives 255, as 300 does. The
        // limit holds for typing: text already present is not cut, and StringEditSetText cuts at
        // 255 regardless of it.
        f->buffer.maxLength = wanted < static_cast<uint32_t>(KtStringEditSize) ? static_cast<int32_t>(wanted)
                                                                               : KtStringEditMaxChars;
        return 0;
    }
    case Kt_SetNumber: {
        std::lock_guard guard(f->lock);
        StringEditSetNumber(f->buffer, static_cast<long>(static_cast<int32_t>(args[0])));
    }
        EndEditing(obj, f);
        return 0;
    case Kt_GetNumber: {
        std::lock_guard guard(f->lock);
        // Going through intptr_t extends the sign, so a negative number keeps its value in a wider
        // word.
        return static_cast<KtWord>(static_cast<intptr_t>(StringEditNumber(f->buffer.text)));
    }
    case Kt_SetCursorPos: {
        {
            std::lock_guard guard(f->lock);
            const int64_t wanted = static_cast<int32_t>(args[0]);
            // Keeps the cursor within the text, on which the editing functions rely for their byte
            // counts: in a text of 5 characters, -1 gives 0 and 99 gives 5.
            f->buffer.cursor = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, StringEditLength(f->buffer)));
        }
        Draw(obj, f);
        return 0;
    }
    case Kt_GetCursorPos: {
        std::lock_guard guard(f->lock);
        return static_cast<KtWord>(f->buffer.cursor);
    }
    // Switches the cursor on or off and redraws. Unlike EndEditing, Kt_Deselect announces nothing.
    case Kt_Select:
    case Kt_Deselect: {
        {
            std::lock_guard guard(f->lock);
            f->active = methodID == Kt_Select;
        }
        Draw(obj, f);
        return ToKtWord(OutermostObject(obj));
    }
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return 0;
    case Kt_AskMinMax:
        AskMinMax(obj, f);
        return 0;
    case Kt_DrawObject:
        Draw(obj, f);
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, f, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kStringEditMethods[] = {
    {Kt_SetString, "Kt_SetString", KtMethodKindSet, Kt_GetString, "%s", 0, nullptr, 0, 0},
    {Kt_GetString, "Kt_GetString", KtMethodKindGet, Kt_SetString, nullptr, 0, "%s", 0, 0},
    {Kt_SetStringFlags, "Kt_SetStringFlags", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetMaxChars, "Kt_SetMaxChars", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetNumber, "Kt_SetNumber", KtMethodKindSet, Kt_GetNumber, "%ld", 0, nullptr, 0, 0},
    // Not paired for saving: the text row keeps the field, and a number row
    // after it would load the text back as the text read as a number.
    {Kt_GetNumber, "Kt_GetNumber", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetCursorPos, "Kt_SetCursorPos", KtMethodKindSet, Kt_GetCursorPos, "%ld", 0, nullptr, 0, 0},
    {Kt_GetCursorPos, "Kt_GetCursorPos", KtMethodKindGet, Kt_SetCursorPos, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// Follows the super links until it meets the StringEdit part, so an object built on top of a field
// works too. The string is constructed before the guard releases the lock.
std::string StringEditTextOf(KtObject* obj)
{
    for (KtObject* link = obj; link; link = link->super)
        if (link->cls == &stringEditClass) {
            StringEditData* f = AsField(link);
            std::lock_guard guard(f->lock);
            return std::string(f->buffer.text, strnlen(f->buffer.text, KtStringEditMaxChars));
        }
    return std::string();
}

// ---- The buffer ----------------------------------------------------------------

void StringEditClear(StringEditBuffer& buffer)
{
    std::memset(buffer.text, 0, sizeof buffer.text);
}

int32_t StringEditLength(const StringEditBuffer& buffer)
{
    return static_cast<int32_t>(strnlen(buffer.text, KtStringEditMaxChars));
}

void StringEditSetText(StringEditBuffer& buffer, const char* text)
{
    // Clearing all 256 bytes first keeps everything after the new text zero; inserting a character
    // depends on that.
    StringEditClear(buffer);
    if (text)
        std::memcpy(buffer.text, text, strnlen(text, KtStringEditMaxChars));
    buffer.cursor = std::clamp(buffer.cursor, 0, StringEditLength(buffer));
}

void StringEditSetNumber(StringEditBuffer& buffer, long number)
{
    // The longest 64-bit value, with its sign, takes 20 characters and a zero.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", number);
    StringEditSetText(buffer, text);
}

int32_t StringEditNumber(const char* text)
{
    // Base 0 selects the C prefixes: "0x1F" gives 31 and "010" gives 8. strtoll stops at the first
    // character that does not fit and saturates on overflow, so the clamp below also covers very
    // long digit strings.
    const long long number = std::strtoll(text, nullptr, 0);
    return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

// Expects a cursor within 0..length. Edits keep the bytes after the text zero, and Ignored or
// Ended leaves the buffer untouched.
StringEditKey StringEditVanillaKey(StringEditBuffer& buffer, uint8_t code, uint16_t qualifier)
{
    const int32_t length = StringEditLength(buffer);
    const bool shift = (qualifier & kShiftQualifiers) != 0;
    char* text = buffer.text;
    switch (code) {
    case KtKeyBackspace:
        if (buffer.cursor <= 0)
            return StringEditKey::Ignored;
        if (shift) {
            // The tail moves to the front and everything after it is zeroed
            // up to the old end, whatever the maximum length.
            std::memmove(text, text + buffer.cursor, static_cast<size_t>(length - buffer.cursor));
            // For "hello" with the cursor at 2, "llo" has moved to the front and the 253 bytes
            // from index 3 on are zeroed.
            std::memset(text + length - buffer.cursor, 0, static_cast<size_t>(KtStringEditSize - (length - buffer.cursor)));
            buffer.cursor = 0;
        } else {
            // The extra byte moves the closing zero along with the tail.
            std::memmove(text + buffer.cursor - 1, text + buffer.cursor,
                         static_cast<size_t>(length - buffer.cursor + 1));
            --buffer.cursor;
        }
        return StringEditKey::Edited;
    case KtKeyDelete:
        if (buffer.cursor >= length)
            return StringEditKey::Ignored;
        if (shift)
            std::memset(text + buffer.cursor, 0, static_cast<size_t>(KtStringEditSize - buffer.cursor));
        else
            std::memmove(text + buffer.cursor, text + buffer.cursor + 1, static_cast<size_t>(length - buffer.cursor));
        return StringEditKey::Edited;
    case KtKeyTab:
    case KtKeyReturn:
        return StringEditKey::Ended;
    default:
        break;
    }
    // A zero would end the text early and let later inserts drag in what
    // lies after it; other control codes cannot be shown.
    if (code < 0x20)
        return StringEditKey::Ignored;
    // The second test keeps the last byte free for the closing zero, even if maxLength were
    // larger.
    if (length >= buffer.maxLength || length >= KtStringEditMaxChars)
        return StringEditKey::Ignored;
    // The closing zero is not moved: the byte after the grown text is zero already.
    std::memmove(text + buffer.cursor + 1, text + buffer.cursor, static_cast<size_t>(length - buffer.cursor));
    text[buffer.cursor] = static_cast<char>(code);
    ++buffer.cursor;
    return StringEditKey::Edited;
}

bool StringEditCursorKey(StringEditBuffer& buffer, uint32_t rawCode)
{
    if (rawCode == CURSORRIGHT && buffer.cursor < StringEditLength(buffer)) {
        ++buffer.cursor;
        return true;
    }
    if (rawCode == CURSORLEFT && buffer.cursor > 0) {
        --buffer.cursor;
        return true;
    }
    return false;
}

int32_t StringEditScroll(int32_t length, int32_t cursor, const std::function<int32_t(int32_t)>& fitFrom)
{
    int32_t scroll = 0;
    if (cursor <= 0)
        return 0;
    // At the end the room after the text must show as well; inside, the
    // character under the cursor. A field too narrow for anything stops at
    // the cursor rather than running past it.
    const int32_t extra = cursor < length ? 1 : 0;
    // Assume 4 characters fit and the text has 10. With the cursor at 10 the loop stops at scroll
    // 6, showing 6 to 9 with the cursor behind them; with the cursor at 5 it stops at 2, where 5
    // is the last one shown. Stepping one at a time allows for characters of different widths.
    while (scroll < cursor && fitFrom(scroll) < cursor - scroll + extra)
        ++scroll;
    return scroll;
}

uint32_t InitStringEditClass()
{
    return InitClass(&stringEditClass, KtClassSpec{"StringEdit", "StringEdit class", StringEditClassWord, "Root",
                                                   StringEditNew, StringEditDispose, StringEditDispatch,
                                                   kStringEditMethods, sizeof(StringEditData), 0});
}

void FreeStringEditClass()
{
    FreeClass(&stringEditClass);
}
