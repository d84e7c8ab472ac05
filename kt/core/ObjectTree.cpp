/*
 * Turns a flat list of words into a tree of live objects. BuildObjectTreeN reads one entry at a
 * time, uses TakesNoData to decide whether a data word belongs to it, and hands both to
 * TreeBuilder::Apply until that answers false or the words run out. Apply creates children of the
 * object on top of the stack, opens and closes levels, or sends a method to the top. Finish then
 * picks the result out of the stack and disposes what nobody owns. Allocate has to succeed before
 * any entry is applied.
 */
#include "kt/core/ObjectTree.h"

#include <memory>
#include <new>
#include <vector>

#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"

namespace {

// Attributes of the classes the leaf and group opcodes make.
constexpr uint32_t kSetLayoutMode = 0x201f4;
constexpr uint32_t kSetTextNumber = 0x4000a;
constexpr uint32_t kSetTextRotation = 0x40032;
constexpr uint32_t kLoadBitMapFile = 0x80000136;
constexpr uint32_t kSetStringFlags = 0x1e001e;
constexpr uint32_t kSetSpaceSize = 0xe000a;
constexpr uint32_t kSetFixedWidth = 0x1012c;
constexpr uint32_t kSetFixedHeight = 0x10136;

constexpr uint32_t kLayoutVertical = 1;
constexpr uint32_t kLayoutHorizontal = 2;
constexpr uint32_t kStringNumeric = 1;

// Must agree with the cases of Apply: an opcode without data that is not listed here would swallow
// the next opcode as its data. Unlisted words, method IDs among them, take one.
bool TakesNoData(uint32_t opcode)
{
    switch (opcode) {
    case TB_Done:
    case TB_End:
    case TB_HGroup:
    case TB_VGroup:
    case TB_StringEdit:
    case TB_NumberEdit:
    case TB_HGap:
    case TB_VGap:
        return true;
    default:
        return false;
    }
}

// stack_[top_] is the object being filled. Slot 0 stays NULL because Push moves up before it
// writes, so objects made there have no parent. A NULL in a higher slot stands for an object that
// could not be created.
class TreeBuilder {
public:
    explicit TreeBuilder(bool linked) : linked_(linked) {}

    bool Allocate()
    {
        // The extra slot is the empty bottom one. The slots start as NULL, so Finish may read
        // above the top even when nothing was pushed.
        stack_.reset(new (std::nothrow) KtObject*[ObjectTreeMaxDepth + 1]());
        return stack_ != nullptr;
    }

    // Handles one entry; false at TB_Done.
    bool Apply(uint32_t opcode, KtWord data)
    {
        switch (opcode) {
        case TB_Done:
            return false;
        // A failed child is pushed as NULL too, so that its TB_End closes its own level and not
        // the one around it.
        case TB_Child:
            Push(Child(KtWordPointer<const char>(data)));
            break;
        case TB_End:
            End();
            break;
        case TB_Text:
            Child("Text", Kt_SetLabel, data);
            break;
        case TB_Number:
            Child("Text", kSetTextNumber, data);
            break;
        case TB_FText:
            Child("Text", Kt_SetLabel, data, Kt_SetWeight, 0);
            break;
        case TB_VText:
            Child("Text", Kt_SetLabel, data, kSetTextRotation, 270, Kt_SetWeight, 0);
            break;
        case TB_Picture:
            Child("BitMap", kLoadBitMapFile, data);
            break;
        case TB_HGroup:
            Push(Child("Group", kSetLayoutMode, kLayoutHorizontal));
            break;
        case TB_VGroup:
            Push(Child("Group", kSetLayoutMode, kLayoutVertical));
            break;
        case TB_StringEdit:
            Push(Child("StringEdit"));
            break;
        case TB_NumberEdit:
            Push(Child("StringEdit", kSetStringFlags, kStringNumeric));
            break;
        // The opcode has the same value as kSetSpaceSize, so in a list it makes a new "Space" and
        // is never sent to the top object as a method.
        case TB_Space:
            Child("Space", kSetSpaceSize, data);
            break;
        case TB_HGap:
            Child("Space", kSetFixedHeight, 1);
            break;
        case TB_VGap:
            Child("Space", kSetFixedWidth, 1);
            break;
        case TB_HSpace:
            Child("Space", kSetFixedWidth, data, kSetFixedHeight, 1);
            break;
        case TB_VSpace:
            Child("Space", kSetFixedWidth, 1, kSetFixedHeight, data);
            break;
        // TB_End does not change last_: after TB_HGroup, TB_Text, TB_End this stores the text, not
        // the group. To get the group, put TB_Store directly after TB_HGroup. NULL is stored when
        // the last creation failed.
        case TB_Store:
            if (KtObject** into = KtWordPointer<KtObject*>(data)) {
                *into = last_;
                // A stored object is the caller's, also when it has no parent.
                std::erase(orphans_, last_);
            }
            break;
        default:
            if (KtObject* top = stack_[top_])
                DoMethod(top, opcode, data);
            break;
        }
        return true;
    }

    // The object in the slot above the final top; objects made inside a
    // child that could not be created, which nothing holds, are disposed.
    KtObject* Finish()
    {
        // Popping leaves the slot filled: one push and one TB_End bring top_ back to 0, and
        // stack_[1] still holds the root. A leaf made at the bottom is never pushed, so it is not
        // the answer.
        KtObject* result = top_ < ObjectTreeMaxDepth ? stack_[top_ + 1] : nullptr;
        // With levels left open the result can itself be an orphan; it goes to the caller and must
        // not be disposed.
        std::erase(orphans_, result);
        for (KtObject* orphan : orphans_)
            DisposeObject(orphan);
        return result;
    }

private:
    template <typename... Args>
    KtObject* Child(const char* className, Args... tags)
    {
        KtObject* top = stack_[top_];
        KtObject* obj = NewChildObject(top, className, tags...);
        // Inside an entry whose object failed nothing will own what is made
        // there (a parentless object at the bottom is the caller's result).
        if (obj && !top && top_ > 0)
            orphans_.push_back(obj);
        last_ = obj;
        madeAny_ = true;
        return obj;
    }

    // Beyond the limit only a count is kept, so children go on joining the deepest open object
    // until End has used the count up.
    void Push(KtObject* obj)
    {
        if (top_ == ObjectTreeMaxDepth) {
            overflow_++;
            return;
        }
        stack_[++top_] = obj;
    }

    void End()
    {
        if (overflow_ > 0) {
            overflow_--;
            return;
        }
        if (linked_) {
            if (!madeAny_)
                return;
            // The link goes to last_, not to the object being popped, so a second TB_End with no
            // creation between them sets the same object's link again.
            if (last_)
                last_->outer = top_ > 0 ? stack_[top_ - 1] : nullptr;
        }
        if (top_ > 0)
            top_--;
    }

    bool linked_;
    bool madeAny_ = false;  // an opcode has created an object (even NULL)
    std::unique_ptr<KtObject*[]> stack_;
    std::size_t top_ = 0;
    std::size_t overflow_ = 0;
    KtObject* last_ = nullptr;
    std::vector<KtObject*> orphans_;
};

}  // namespace

KtObject* BuildObjectTreeN(const KtWord* list, std::size_t count, bool linked)
{
    if (!list)
        return nullptr;
    TreeBuilder builder(linked);
    if (!builder.Allocate())
        return nullptr;
    std::size_t at = 0;
    while (at < count) {
        uint32_t opcode = uint32_t(list[at++]);
        KtWord data = 0;
        if (!TakesNoData(opcode)) {
            // A list that stops between an opcode and its data loses that entry; the tree built so
            // far is still finished.
            if (at == count)
                break;
            data = list[at++];
        }
        if (!builder.Apply(opcode, data))
            break;
    }
    return builder.Finish();
}

KtObject* BuildObjectTree(const KtWord* list, bool linked)
{
    return BuildObjectTreeN(list, SIZE_MAX, linked);
}
