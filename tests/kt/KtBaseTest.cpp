// Opening and closing the library.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "tests/kt/TestClasses.h"

namespace {

using Clock = std::chrono::steady_clock;

// Checks that opens of the library are counted and that the last close tears the classes down, but
// not before running threads and deferred disposals are done. The waiting tests keep a second
// thread busy for 300 ms and look at what holds once CloseKtLibrary returns.
TEST(KtLibrary, OpensNestAndTheLastCloseRemovesTheClasses) {
  KtBase* base = OpenKtLibrary();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(GetKtBase(), base);
  EXPECT_EQ(base->smartRefresh.load(), 1u);
  EXPECT_EQ(base->toolTipDelay.load(), 5u);
  EXPECT_EQ(base->warnings.load(), 0u);
  EXPECT_NE(FindClass("Root"), nullptr);

  EXPECT_EQ(OpenKtLibrary(), base);
  CloseKtLibrary();
  EXPECT_NE(FindClass("Root"), nullptr);  // one open is left
  CloseKtLibrary();
  EXPECT_EQ(FindClass("Root"), nullptr);
  CloseKtLibrary();  // unbalanced: nothing happens
  EXPECT_EQ(FindClass("Root"), nullptr);

  OpenKtLibrary();
  EXPECT_NE(FindClass("Root"), nullptr);
  CloseKtLibrary();
}

TEST(KtLibrary, LastCloseWaitsForLiveThreads) {
  OpenKtLibrary();
  // Counted before the thread starts, so the close cannot find zero and return early.
  RaiseLiveThreads();
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Set before the count drops, so a close that waited must see it.
    ended = true;
    LowerLiveThreads();
  });
  const auto start = Clock::now();
  CloseKtLibrary();
  EXPECT_TRUE(ended.load());
  // Part of the worker's sleep may pass before start is taken, hence 250 and not 300.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  worker.join();
}

TEST(KtLibrary, LastCloseWaitsForADeferredDisposal) {
  OpenKtLibrary();
  ASSERT_TRUE(InitListenerClass());
  KtObject* obj = NewListener(1);
  const int before = ListenerDisposals();
  // This thread stays inside a method, so the disposal below meets an object in use and is put off
  // until release.
  std::thread caller([obj] { DoMethod(obj, Listener_Block); });
  while (!Fields(obj).blocked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(DisposeObjectAsync(obj), 1u);
  std::thread releaser([obj] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Fields(obj).release = true;
  });
  CloseKtLibrary();
  EXPECT_EQ(ListenerDisposals(), before + 1);
  EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
  caller.join();
  releaser.join();
  FreeListenerClass();
}

}  // namespace
