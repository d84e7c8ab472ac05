/*
 * Keeps one point as a small object of its own: x, y and pressure, reached only through method
 * calls. The class has no superclass, so the dispatcher answers 0 to what it does not know instead
 * of passing it on. An action creates points by class name, stores them in its group, reads them
 * back with the getters when it paints, and shifts them with Kt_MoveAction.
 */
#include "edit/actions/PointAction.h"

#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"

namespace {

KtClass pointActionClass;

struct PointInstance {
    KtObject header;
    int32_t x, y, pressure;
};

KtObject* ConstructPoint(KtClass* cls, KtWord)
{
    return NewInstance(cls);
}

KtWord DestructPoint(KtObject* obj)
{
    // There is no delegate and nothing owned to dispose of first, so giving back the instance is
    // enough.
    FreeInstance(obj);
    return 1;
}

KtWord DispatchPoint(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* point = reinterpret_cast<PointInstance*>(obj);
    // Shared by the setters and by the x part of a move. For Kt_SaveObject the same word is a
    // pointer, which is why that case reads args[0] again at full width.
    const int32_t value = int32_t(intptr_t(args[0]));
    switch (methodID) {
    case Kt_SetActionX:
        point->x = value;
        return 0;
    case Kt_SetActionY:
        point->y = value;
        return 0;
    case Kt_SetActionPressure:
        point->pressure = value;
        return 0;
    case Kt_GetActionX:
        return KtWord(intptr_t(point->x));
    case Kt_GetActionY:
        return KtWord(intptr_t(point->y));
    case Kt_GetActionPressure:
        return KtWord(intptr_t(point->pressure));
    case Kt_SaveObject:
        return WriteObjectText(obj, KtWordPointer<WriteContext>(args[0]));
    case Kt_MoveAction:
        // Moves wrap rather than overflow.
        point->x = int32_t(uint32_t(point->x) + uint32_t(value));
        // The sum is made unsigned because signed overflow is undefined in C++. 2147483647 moved
        // by 1 becomes -2147483648, and moving by -1 brings it back.
        point->y = int32_t(uint32_t(point->y) + uint32_t(intptr_t(args[1])));
        return 1;
    default:
        return 0;
    }
}

constexpr MethodDesc Set(uint32_t id, const char* name)
{
    // Setters carry their format in the fifth field; getters leave that null and use the seventh,
    // naming their setter in the fourth.
    return MethodDesc{id, name, KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0};
}
constexpr MethodDesc Get(uint32_t id, const char* name, uint32_t setter)
{
    return MethodDesc{id, name, KtMethodKindGet, setter, nullptr, 0, "%ld", 0, 0};
}

const MethodDesc pointMethods[] = {
    Set(Kt_SetActionX, "Kt_SetActionX"),
    Get(Kt_GetActionX, "Kt_GetActionX", Kt_SetActionX),
    Set(Kt_SetActionY, "Kt_SetActionY"),
    Get(Kt_GetActionY, "Kt_GetActionY", Kt_SetActionY),
    Set(Kt_SetActionPressure, "Kt_SetActionPressure"),
    Get(Kt_GetActionPressure, "Kt_GetActionPressure", Kt_SetActionPressure),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint32_t InitPointActionClass()
{
    // A second call is answered with success and leaves the registered class as it is.
    if (pointActionClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PointAction";
    spec.idText = "PointAction 2.0";
    spec.classWord = PointActionClassWord;
    // With no superclass named, there is no object to forward to, which is why DispatchPoint ends
    // in a plain 0.
    spec.superName = nullptr;
    spec.construct = ConstructPoint;
    spec.destruct = DestructPoint;
    spec.dispatch = DispatchPoint;
    spec.methods = pointMethods;
    spec.instanceSize = sizeof(PointInstance);
    spec.classNumber = 0x138f;
    return InitClass(&pointActionClass, spec);
}

void FreePointActionClass()
{
    FreeClass(&pointActionClass);
}
