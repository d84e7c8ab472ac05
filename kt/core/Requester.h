// Every warning or error the library shows as a modal requester goes
// through ShowRequester, so that one function decides how it is shown.
// The message requester installs itself as that function; tests install a
// recorder that keeps the title and text and answers at once.
#pragma once

#include <cstdint>

struct KtObject;

// title, text, button text (may be NULL), parent Screen object (may be
// NULL); answers 1 for Ok, else 0.
using RequesterFunction = uint32_t (*)(const char* title, const char* text,
                                       const char* buttonText, KtObject* parent);

// Installs the function and answers the one it replaces; NULL restores the
// fallback, which writes the title and text to standard error.
RequesterFunction SetRequesterFunction(RequesterFunction function);
uint32_t ShowRequester(const char* title, const char* text, const char* buttonText, KtObject* parent);

// The library's own warnings: shown only while the warnings switch of the
// base is on, titled "Warning", with the application's Screen as parent.
void ShowWarning(const char* text);
