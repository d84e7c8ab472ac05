// The library base: one record per process, reached through GetKtBase().
#pragma once

#include <atomic>
#include <cstdint>

struct ImageLibBase;
struct KtObject;

struct KtBase {
    ImageLibBase* appRecord;                 // set by the application record
    std::atomic<uint32_t> smartRefresh;      // 1 at open
    std::atomic<uint32_t> warnings;          // non-zero shows the "Warning" requesters
    std::atomic<uint32_t> toolTips;          // 0 at open
    std::atomic<uint32_t> toolTipDelay;      // ticks, 5 at open
    std::atomic<int32_t> liveThreads;        // window, worker and disposal threads
    std::atomic<uint32_t> tabletPressureSeen;
    std::atomic<uint32_t> tabHoverMode;
    int32_t openCount;                       // nesting of OpenKtLibrary
};

// On the first open sets up the base and registers the interface classes;
// every open raises the nesting count. Returns the base.
KtBase* OpenKtLibrary();
// The last close waits until no live thread is left, then removes the
// interface classes.
void CloseKtLibrary();
KtBase* GetKtBase();

// Register and remove the interface classes in their fixed order; the
// first init that fails stops the registration and answers 0.
uint32_t InitAllClasses();
void FreeAllClasses();

// A thread of the library (window, worker, deferred disposal) raises the
// count before it is started and lowers it as its last act.
void RaiseLiveThreads();
void LowerLiveThreads();

// The application's Screen object, the parent of the library's requesters;
// the application layer installs the function that finds it.
using AppScreenFunction = KtObject* (*)();
void SetAppScreenFunction(AppScreenFunction function);
KtObject* AppScreen();
