// Private to the host layer: X error traps that need no X type.
#pragma once

struct _XDisplay;

// Counts, instead of reporting, the X errors of requests with the given
// major opcode until EndXErrorTrap, which first waits for the server to
// answer everything sent so far on display; answers the number trapped.
void BeginXErrorTrap(int majorOpcode);
int EndXErrorTrap(_XDisplay *display);
