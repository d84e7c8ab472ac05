// Tests that need a display of another kind (another depth, no shared
// memory) run themselves again in a child process whose DISPLAY is a second
// X server of its own. In the child the test body finds InChildServer()
// true and does the real work; the parent only reports the child's result.
#pragma once

#include <string>
#include <vector>

bool InChildServer();
// Starts Xvfb with -displayfd and the given options, runs the current test
// in a child process on it, and fails the test when the child does.
void RunOnSecondServer(const std::vector<std::string> &serverOptions);
