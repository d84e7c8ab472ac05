// Private to the host layer: X error traps that need no X type.
#pragma once

struct _XDisplay;

// Counts, instead of reporting, the X errors of requests with the given
// major opcode until EndXErrorTrap, which first waits for the server to
// answer everything sent so far on display; answers the number trapped.
void BeginXErrorTrap(int majorOpcode);
int EndXErrorTrap(_XDisplay *display);

// A connection of our own to the default screen's server for requests that
// may fail (reading window pixels, walking window trees that change under
// us, probing a shared segment). A failed request on a connection that the
// event thread is reading can take the whole connection down, so none is
// sent there. Held between the two calls; NULL (nothing to release) when no
// such connection can be had. May be taken with Forbid held, never the
// other way round.
_XDisplay *LockQueryDisplay();
void UnlockQueryDisplay();
