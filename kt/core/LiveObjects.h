// The registry of live objects. A call on an object that has been freed is
// recognised here rather than by reading the freed memory, and every call
// in progress is counted in the object's call depth.
#pragma once

#include <cstdint>

struct KtObject;

namespace LiveObjects {

// A serial number identifies one life of one address: an object made at
// the address of a freed one gets a new serial.
using Serial = uint64_t;

void Add(KtObject* obj);
// Forgets the object; false when it was not live.
bool Forget(KtObject* obj);
// 0 when the object is not live.
Serial SerialOf(const KtObject* obj);

// Raises the call depth of a live object and answers its serial, else 0.
Serial Enter(KtObject* obj);
// Lowers the call depth again, unless that life of the object has ended.
void Leave(KtObject* obj, Serial serial);
// The call depth of that life of the object, or -1 once it has ended.
int32_t CallDepth(const KtObject* obj, Serial serial);

// Marks that life of the object (serial 0: the current one) as being
// disposed; false when it is not live or already being disposed.
bool BeginDisposal(KtObject* obj, Serial serial = 0);

}  // namespace LiveObjects
