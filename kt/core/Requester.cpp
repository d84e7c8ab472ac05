/*
 * Passes each requester to one replaceable function, held in an atomic so that it can be exchanged
 * while other threads are showing requesters.
 */
#include "kt/core/Requester.h"

#include <atomic>
#include <cstdio>

#include "kt/core/KtBase.h"

namespace {

uint32_t WriteToStandardError(const char* title, const char* text, const char*, KtObject*)
{
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    return 0;
}

std::atomic<RequesterFunction> requesterFunction{WriteToStandardError};

}  // namespace

RequesterFunction SetRequesterFunction(RequesterFunction function)
{
    // NULL becomes the fallback here, so ShowRequester can call what it loads without a check.
    return requesterFunction.exchange(function ? function : WriteToStandardError);
}

uint32_t ShowRequester(const char* title, const char* text, const char* buttonText, KtObject* parent)
{
    return requesterFunction.load()(title, text, buttonText, parent);
}

void ShowWarning(const char* text)
{
    const KtBase* base = GetKtBase();
    if (base && base->warnings.load(std::memory_order_relaxed) != 0)
        ShowRequester("Warning", text, "OK", AppScreen());
}
