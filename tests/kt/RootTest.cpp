// The Root protocol: box, counts, colours, names, writes, posted methods and
// the render lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/exec.h"
#include "host/ports.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "tests/kt/TestClasses.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/TestTask.h"

namespace {

// Gives each test a bare Root object in an open library, with the listener class registered for
// the tests that need an object above the root level.
class RootClassTest : public testing::Test {
 protected:
  void SetUp() override {
    OpenKtLibrary();
    ASSERT_TRUE(InitListenerClass());
    obj_ = NewObject("Root", TAG_DONE);
    ASSERT_NE(obj_, nullptr);
    // Warnings stay on for the length of a test and go off again before the object is disposed.
    GetKtBase()->warnings = 1;
  }
  void TearDown() override {
    GetKtBase()->warnings = 0;
    DisposeObject(obj_);
    FreeListenerClass();
    CloseKtLibrary();
  }
  // Points at the object's own layout box, not at a copy: the layout test sets the limits through
  // it and Kt_Layout then obeys them.
  LayoutBox* box() { return KtWordPointer<LayoutBox>(DoMethod(obj_, Kt_GetBox)); }

  KtObject* obj_ = nullptr;
  // As a member it exists before SetUp runs and until after TearDown, so it covers the opening and
  // closing of the library too.
  RequesterRecorder requesters_;
};

TEST_F(RootClassTest, StartsVisibleEnabledWithWeight100AndAnEmptyLabel) {
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(box()->weight, 100);
  EXPECT_EQ(box()->flags, 0u);
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(obj_, Kt_GetLabel)), "");
  // A name that was never set reads as null, while a label that was never set reads as an empty
  // string.
  EXPECT_EQ(DoMethod(obj_, Kt_GetObjectName), 0u);
  EXPECT_EQ(DoMethod(obj_, Kt_IsHidden), 0u);
  EXPECT_EQ(DoMethod(obj_, Kt_IsDisabled), 0u);
  EXPECT_EQ(DoMethod(obj_, Kt_GetRenderInfo), 0u);
  EXPECT_EQ(DoMethod(obj_, Kt_HandleIDCMP, 0), 2u);
  EXPECT_EQ(requesters_.count(), 0u);
}

TEST_F(RootClassTest, HideShowAndForceCounts) {
  struct Step {
    uint32_t methodID;
    KtWord answer;
    KtWord isHidden;
  };
  // The count carries over from step to step. Two hides make 2 and one show leaves 1, still
  // hidden. Kt_ForceShow clears whatever count there is, and Kt_ForceHide starts again at 1, so a
  // single Kt_Show is enough to reach 0.
  const Step steps[] = {
      {Kt_Hide, 1, 1},      {Kt_Hide, 2, 2},     {Kt_Show, 1, 1},  // two hides, one show: still hidden
      {Kt_ForceShow, 1, 0},                                         // shown at once
      {Kt_ForceHide, 1, 1}, {Kt_Show, 0, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(DoMethod(obj_, step.methodID), step.answer) << std::hex << step.methodID;
    EXPECT_EQ(DoMethod(obj_, Kt_IsHidden), step.isHidden) << std::hex << step.methodID;
    // The flag in the box must agree with the count after each step, being set exactly while the
    // count is above 0.
    EXPECT_EQ((box()->flags & LayoutBoxHidden) != 0, step.isHidden != 0);
  }
  // The count saturates instead of wrapping round to "visible".
  for (int i = 0; i < 300; ++i) DoMethod(obj_, Kt_Hide);
  // After 300 further hides the count stands at its upper limit of 127.
  EXPECT_EQ(DoMethod(obj_, Kt_IsHidden), 127u);
  EXPECT_NE(box()->flags & LayoutBoxHidden, 0u);
}

TEST_F(RootClassTest, DisableCounts) {
  // Each call answers with the count it leaves: 1, 2, then 1 and 0. The object is enabled again
  // only when the enables match the disables.
  EXPECT_EQ(DoMethod(obj_, Kt_DisableObject), 1u);
  EXPECT_EQ(DoMethod(obj_, Kt_DisableObject), 2u);
  EXPECT_EQ(DoMethod(obj_, Kt_EnableObject), 1u);
  EXPECT_EQ(DoMethod(obj_, Kt_IsDisabled), 1u);
  EXPECT_EQ(DoMethod(obj_, Kt_EnableObject), 0u);
  EXPECT_EQ(DoMethod(obj_, Kt_IsDisabled), 0u);
}

TEST_F(RootClassTest, LayoutKeepsTheSizeWithinTheLimits) {
  struct Case {
    int32_t minimum, maximum, wanted, expected;
  };
  // The wanted size is cut to the maximum first and raised to the minimum last. That is why 60 and
  // 40 with a wish of 50 give 60: the cut makes 40, the raise makes 60. A negative wish such as -3
  // ends at the minimum.
  const Case cases[] = {
      {10, 100, 50, 50}, {10, 100, 5, 10}, {10, 100, 500, 100}, {10, 100, -3, 10},
      {60, 40, 50, 60},  // a minimum above the maximum wins
  };
  for (const Case& c : cases) {
    box()->minWidth = c.minimum;
    box()->maxWidth = c.maximum;
    box()->minHeight = c.minimum;
    box()->maxHeight = c.maximum;
    // The position is taken over as given, even when negative; the limits apply to the size alone.
    // One value serves for width and height, so both go through the same cases.
    DoMethod(obj_, Kt_Layout, -4, 7, c.wanted, c.wanted);
    EXPECT_EQ(box()->width, c.expected) << c.minimum << " " << c.maximum << " " << c.wanted;
    EXPECT_EQ(box()->height, c.expected);
    EXPECT_EQ(box()->left, -4);
    EXPECT_EQ(box()->top, 7);
  }
}

TEST_F(RootClassTest, SetColourDerivesShineAndShadow) {
  struct Case {
    uint32_t colour, shine, shadow;
  };
  // Each channel moves by 0x10 on its own, up for shine and down for shadow, and stops at 0xff or
  // 0. In the first case 0xf0 becomes 0xff and not 0x100, and 0x05 becomes 0 in the shadow;
  // without the stop, a carry or borrow would spill into the next channel.
  const Case cases[] = {
      {0x0005f0f0, 0x0015ffff, 0x0000e0e0},  // channels 240, 240, 5
      {0x00112233, 0x00213243, 0x00011223},
      {0x00ef1000, 0x00ff2010, 0x00df0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoMethod(obj_, Kt_SetColour, c.colour), 1u);
    EXPECT_EQ(box()->backgroundColour, c.colour);
    EXPECT_EQ(box()->shineColour, c.shine) << std::hex << c.colour;
    EXPECT_EQ(box()->shadowColour, c.shadow) << std::hex << c.colour;
  }
  // A shine colour set by itself replaces the derived one.
  DoMethod(obj_, Kt_SetShineColour, 0x123456u);
  EXPECT_EQ(box()->shineColour, 0x123456u);
}

TEST_F(RootClassTest, NamesAreCopiedAndFoundExactly) {
  KtObject* listener = NewListener(1);
  KtObject* listenerRoot = RootPart(listener);
  EXPECT_EQ(DoMethod(listener, Kt_FindObjectByName, "Ok"), 0u);  // no name yet
  char name[] = "Ok";
  EXPECT_EQ(DoMethod(listener, Kt_SetObjectName, name), 1u);
  // The caller's buffer changes after the name was set; reading "Ok" afterwards proves that the
  // object has its own copy.
  name[0] = 'N';
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(listener, Kt_GetObjectName)), "Ok");
  // Found on behalf of the outermost object, from any part.
  EXPECT_EQ(KtWordObject(DoMethod(listenerRoot, Kt_FindObjectByName, "Ok")), listener);
  // The comparison is case sensitive, and the null on the next line matches nothing.
  EXPECT_EQ(DoMethod(listener, Kt_FindObjectByName, "ok"), 0u);
  EXPECT_EQ(DoMethod(listener, Kt_FindObjectByName, nullptr), 0u);
  DoMethod(listener, Kt_SetObjectName, "Second");
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(listener, Kt_GetObjectName)), "Second");
  // Its own name given back to it.
  EXPECT_EQ(DoMethod(listener, Kt_SetObjectName, DoMethod(listener, Kt_GetObjectName)), 1u);
  // The argument was the string the object had handed out itself, so it has to be read before the
  // old name is given up.
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(listener, Kt_GetObjectName)), "Second");
  DisposeObject(listener);
}

TEST_F(RootClassTest, WritesStoreExactlyTheirWidth) {
  struct Case {
    uint32_t methodID;
    uint8_t expected[8];
  };
  const Case cases[] = {
      {Kt_WriteLong, {0x44, 0x33, 0x22, 0x11, 0xee, 0xee, 0xee, 0xee}},
      {Kt_WriteWord, {0x44, 0x33, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
      {Kt_WriteByte, {0x44, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
  };
  for (const Case& c : cases) {
    uint8_t memory[8];
    // A known filler, so that a write reaching past its width shows up as a byte that is no longer
    // 0xee.
    std::memset(memory, 0xee, sizeof memory);
    // The low 32 bits are 0x11223344, stored lowest byte first: Kt_WriteLong gives 44 33 22 11,
    // Kt_WriteWord 44 33 and Kt_WriteByte 44. The upper half, 0x55667788, is dropped in all three.
    DoMethod(obj_, c.methodID, memory, 0x5566778811223344ull);
    EXPECT_EQ(std::memcmp(memory, c.expected, sizeof memory), 0) << std::hex << c.methodID;
    DoMethod(obj_, c.methodID, nullptr, 5);  // nothing happens
  }
  EXPECT_EQ(requesters_.count(), 0u);
}

TEST_F(RootClassTest, UnknownIDShowsExactlyOneRequesterNamingClassAndNumber) {
  // The number splits into two 16-bit halves: 0x0047 is class 71 and 0x0123 is method 291, the
  // figures the requester has to name.
  EXPECT_EQ(DoMethod(obj_, 0x00470123u), 0u);
  const auto shown = requesters_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Kt.library Internal Error");
  EXPECT_NE(shown[0].text.find("Unknown Method Class 71 Number 291  at Root Level"), std::string::npos);
}

// ---- Posted methods

// A task that owns a port and runs every posted method it receives until
// told to stop.
struct PortOwner {
  // Also serves as the ready signal: a posting thread waits until it is no longer null. It is
  // atomic because two threads use it.
  std::atomic<MsgPort*> port{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  std::vector<std::vector<KtWord>> words;  // read after join
  std::vector<uint32_t> methods;
  std::vector<KtObject*> targets;
  std::thread::id ranOn;
  bool run = true;  // run the methods, or only look at them

  void Body() {
    Task* self = FindTask(nullptr);
    port = self->Port.load();
    ranOn = std::this_thread::get_id();
    while (!stop) {
      // Sleeps until a message arrives or the break signal comes. Whoever ends the task must set
      // stop before signalling; the other way round, the loop could wake, find stop still false
      // and go back to sleep.
      Wait((1u << port.load()->SigBit) | SIGBREAKF_CTRL_C);
      // One wake-up can stand for several messages, so the port is emptied before waiting again.
      while (Message* message = GetMsg(port)) {
        auto* posted = reinterpret_cast<PostedMethod*>(message);
        // The details are noted before the message is run or freed, because after either of these
        // it must not be read any more.
        methods.push_back(posted->methodID);
        targets.push_back(posted->target);
        words.emplace_back(posted->words(), posted->words() + posted->wordCount());
        if (run)
          RunPostedMethod(posted);
        else
          FreePostedMethod(posted);
        // Counted last, so that once another thread sees the number, this message has been
        // recorded and dealt with completely.
        received++;
      }
    }
  }
};

TEST_F(RootClassTest, PostMethodRefusesWhatItCannotSend) {
  EXPECT_EQ(PushObjectMessage(obj_, Kt_SetUserData, 5, 0), 0u);  // no port

  MsgPort* port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  DoMethod(obj_, Kt_SetMessagePort, port);
  EXPECT_EQ(DoMethodA(obj_, Kt_PostMethod, nullptr), 0u);
  EXPECT_EQ(PushObjectMessage(obj_, 0, 5, 0), 0u);  // no method
  // A list that never ends within the posting limit is not searched on.
  std::vector<KtWord> endless(400, 1);
  // None of the 400 words is 0, so no end is found within the limit and the post is refused.
  EXPECT_EQ(DoMethodA(obj_, Kt_PostMethod, endless.data()), 0u);
  // The refusals above must leave nothing behind in the port.
  EXPECT_EQ(GetMsg(port), nullptr);

  // Word 0 is the method and is not counted among the arguments. Words 1 to 200 are, which makes
  // 200 of them, and the ending zero is the last, at index 199.
  endless[200] = 0;
  EXPECT_EQ(DoMethodA(obj_, Kt_PostMethod, endless.data()), 1u);
  auto* posted = reinterpret_cast<PostedMethod*>(GetMsg(port));
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->wordCount(), 200u);
  EXPECT_EQ(posted->words()[199], 0u);
  // This test takes the message out itself, so freeing it falls to the test as well.
  FreePostedMethod(posted);
  // The object lets go of the port before the port is deleted, so it is not left holding a stale
  // pointer.
  DoMethod(obj_, Kt_SetMessagePort, nullptr);
  DeleteMsgPort(port);
}

TEST_F(RootClassTest, PostMethodCopiesUpToTheZeroWordOntoAnotherThreadsPort) {
  PortOwner owner;
  TestTask task([&] { owner.Body(); });
  ASSERT_TRUE(task.started());
  while (!owner.port) std::this_thread::yield();

  KtObject* listener = NewListener(7);
  DoMethod(listener, Kt_SetMessagePort, owner.port.load());
  // Posted through the root part, yet the message is addressed to the whole listener, as the
  // target check further down shows.
  EXPECT_EQ(PushObjectMessage(RootPart(listener), Listener_Log, 5, 6, 7, 0), 1u);
  EXPECT_EQ(PushObjectMessage(listener, Listener_Log, 5, 0, 7, 0), 1u);
  while (owner.received < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  owner.stop = true;
  Signal(task.task(), SIGBREAKF_CTRL_C);
  // The vectors in PortOwner have no lock of their own, so they can be read only once the task has
  // ended.
  ASSERT_TRUE(task.join());

  ASSERT_EQ(owner.words.size(), 2u);
  EXPECT_EQ(owner.words[0], (std::vector<KtWord>{5, 6, 7, 0}));
  EXPECT_EQ(owner.words[1], (std::vector<KtWord>{5, 0}));  // the first 0 ends the copy
  EXPECT_EQ(owner.methods[0], Listener_Log);
  EXPECT_EQ(owner.targets[0], listener);  // the outermost object
  EXPECT_EQ(owner.targets[1], listener);

  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  // The tag is the number the listener was made with.
  EXPECT_EQ(log[0].tag, 7);
  EXPECT_EQ(log[0].words[0], 5u);
  EXPECT_EQ(log[0].words[2], 7u);
  EXPECT_EQ(log[1].words[2], 0u);  // past the copy the receiver reads zeros
  DisposeObject(listener);
}

TEST_F(RootClassTest, MethodPostedToAnObjectDisposedBeforeItRunsIsPassedOver) {
  PortOwner owner;
  KtObject* listener = NewListener(3);
  // Body is held back until the listener has gone, which guarantees that the message is still
  // queued when its target is disposed.
  TestTask task([&] {
    while (!owner.port) std::this_thread::yield();
    // Wait until the object is gone before draining.
    while (IsLiveObject(listener)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner.Body();
  });
  ASSERT_TRUE(task.started());
  // Published from this thread, because the task waits for it before entering Body and so cannot
  // do it yet. Body later stores the same pointer again.
  owner.port = task.task()->Port.load();
  DoMethod(listener, Kt_SetMessagePort, owner.port.load());
  // The post itself succeeds, since the listener is still alive at this moment.
  EXPECT_EQ(PushObjectMessage(listener, Listener_Log, 1, 0), 1u);
  DisposeObject(listener);
  while (owner.received < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  owner.stop = true;
  Signal(task.task(), SIGBREAKF_CTRL_C);
  ASSERT_TRUE(task.join());
  // The message was received and counted, but its method never ran, so the log has no entry.
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(requesters_.count(), 0u);
}

// ---- Render lock (headless: a layer without a window clips nothing on
// screen but records what was installed)

bool HeldElsewhere(SignalSemaphore* semaphore) {
  // The try is made from another task because the thread that holds the semaphore could simply
  // take it again. A successful try is undone at once, in the same task, so the check leaves the
  // semaphore as it was.
  bool taken = false;
  EXPECT_TRUE(RunInTask([&] {
    taken = AttemptSemaphore(semaphore);
    if (taken) ReleaseSemaphore(semaphore);
  }));
  return !taken;
}

// Gives the object just enough of a window to pass the checks in LockRender: a rast port with a
// layer, an initialised semaphore and a window pointer.
class RenderLock : public RootClassTest {
 protected:
  void SetUp() override {
    RootClassTest::SetUp();
    InitSemaphore(&info_.renderSemaphore);
    rastPort_.Layer = &layer_;
    info_.rastPort = &rastPort_;
    info_.window = reinterpret_cast<HostWindow*>(&fakeWindow_);  // only tested for NULL
    // Handed over last, when the structure is complete.
    DoMethod(obj_, Kt_SetRenderInfo, &info_);
  }
  void TearDown() override {
    FreeSemaphoreMutex(&info_.renderSemaphore);
    RootClassTest::TearDown();
  }
  // The object is given the address of this member. TearDown disposes the object before the
  // fixture's members are destroyed, so the address stays valid for as long as it is needed.
  RenderInfo info_{};
  HostLayer layer_;
  RastPort rastPort_;
  int fakeWindow_ = 0;
};

TEST_F(RenderLock, RefusesObjectsThatMustNotDrawWithoutTakingTheLock) {
  DoMethod(obj_, Kt_Hide);
  EXPECT_EQ(LockRender(obj_), nullptr);
  EXPECT_FALSE(HeldElsewhere(&info_.renderSemaphore));
  // Visible again, so that the next refusal can only come from the missing window.
  DoMethod(obj_, Kt_Show);

  info_.window = nullptr;  // not open yet
  EXPECT_EQ(LockRender(obj_), nullptr);
  EXPECT_FALSE(HeldElsewhere(&info_.renderSemaphore));

  DoMethod(obj_, Kt_SetRenderInfo, nullptr);
  EXPECT_EQ(LockRender(obj_), nullptr);
  UnlockRender(obj_);  // nothing to undo
  EXPECT_FALSE(HeldElsewhere(&info_.renderSemaphore));
}

TEST_F(RenderLock, LockInstallsTheClipAndUnlockReleasesEvenWhenHiddenMeanwhile) {
  Region outer{}, clip{};
  layer_.ClipRegion = &outer;  // what was installed before
  // This region has to replace the outer one while the object draws, and the outer one has to come
  // back afterwards.
  DoMethod(obj_, Kt_SetClipRegion, &clip);
  RenderInfo* locked = LockRender(obj_);
  ASSERT_EQ(locked, &info_);
  EXPECT_EQ(info_.drawingBox, box());
  EXPECT_TRUE(HeldElsewhere(&info_.renderSemaphore));
  EXPECT_EQ(layer_.ClipRegion, &clip);
  // The replaced region is kept in the object's box, which is where the unlock finds it again.
  EXPECT_EQ(box()->previousClipRegion, &outer);

  // Nested on the same thread.
  ASSERT_EQ(LockRender(obj_), &info_);
  // Undoes just the inner lock. The thread took the semaphore twice, so it is still held after
  // this first release.
  UnlockRender(obj_);
  EXPECT_TRUE(HeldElsewhere(&info_.renderSemaphore));

  // LockRender refuses hidden objects, but the unlock must not decide by the same test: the lock
  // was taken while the object was visible, and skipping the release would leave the semaphore
  // held for good.
  DoMethod(obj_, Kt_Hide);
  UnlockRender(obj_);
  EXPECT_FALSE(HeldElsewhere(&info_.renderSemaphore));
  EXPECT_EQ(layer_.ClipRegion, &outer);  // the kept region is back
}

TEST_F(RenderLock, AnObjectWithoutAClipRemovesClippingWhileItDraws) {
  Region outer{};
  layer_.ClipRegion = &outer;
  // No clip region was set on the object, so null is what gets installed. The region found in the
  // layer is not inherited; it is put aside and restored by the unlock.
  ASSERT_EQ(LockRender(obj_), &info_);
  EXPECT_EQ(layer_.ClipRegion, nullptr);
  UnlockRender(obj_);
  EXPECT_EQ(layer_.ClipRegion, &outer);
  EXPECT_FALSE(HeldElsewhere(&info_.renderSemaphore));
}

}  // namespace
