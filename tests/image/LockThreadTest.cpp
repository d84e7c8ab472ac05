/*
 * Exercises the image lock and the image thread from several tasks at once. Methods posted to a
 * document or its layers run one after another on the document's thread; a recorder object logs
 * which task ran them, or holds that thread busy until the test releases it. The lock tests use
 * further tasks as readers and writers and check who may hold the image together. The last ones
 * end the thread or dispose the document while work is still queued. Waits on the recorder end
 * after 20 seconds, so a lost post shows as a failure and not as a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/TestTask.h"
#include "ImageTestBase.h"
#include "host/exec.h"
#include "image/Compositor.h"
#include "image/ImageLock.h"
#include "image/ImageThread.h"
#include "kt/core/Root.h"

namespace {

using namespace std::chrono_literals;

inline constexpr uint32_t Recorder_Log = 0x7020001;     // (seq): remembers seq and the running task
inline constexpr uint32_t Recorder_Block = 0x7020002;   // waits until Release

// Shared between the test and the image thread: the mutex guards all other members, and each
// change to them is followed by a notify on the one condition.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<KtWord, Task*>> log;
    bool blocked = false, released = false;

    // The flag stays set, so a release that comes before the wait is not lost, and a later block
    // on the same recorder returns at once.
    void Release()
    {
        std::lock_guard<std::mutex> hold(mutex);
        released = true;
        changed.notify_all();
    }
    bool WaitFor(size_t entries)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 20s, [&] { return log.size() >= entries; });
    }
    bool WaitBlocked()
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 20s, [&] { return blocked; });
    }
};

// The class is registered once for the program while each test has its own Recorder, so the
// dispatcher finds the current one through this pointer, which SetUp renews.
Recorder* recorderFor = nullptr;
KtClass recorderClass;

KtObject* ConstructRecorder(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (obj && !(obj->super = NewObject("Root", TAG_DONE))) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructRecorder(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchRecorder(KtObject* obj, uint32_t id, const KtWord* args)
{
    Recorder& r = *recorderFor;
    if (id == Recorder_Log) {
        std::lock_guard<std::mutex> hold(r.mutex);
        // FindTask(nullptr) gives the task that runs this call, which is how a test learns on
        // which thread a post was carried out.
        r.log.emplace_back(args[0], FindTask(nullptr));
        r.changed.notify_all();
        return 1;
    }
    if (id == Recorder_Block) {
        std::unique_lock<std::mutex> hold(r.mutex);
        r.blocked = true;
        r.changed.notify_all();
        // The wait gives up the mutex while it sleeps; otherwise neither WaitBlocked nor Release
        // could get in.
        r.changed.wait(hold, [&] { return r.released; });
        return 1;
    }
    return DoMethodA(obj->super, id, args);
}

class LockThreadTest : public ImageEngineTest {
  protected:
    void SetUp() override
    {
        ImageEngineTest::SetUp();
        if (!recorderClass.registered) {
            KtClassSpec spec{};
            spec.name = "TestRecorder";
            spec.idText = "recorder";
            spec.classWord = 0x7020000;
            spec.superName = "Root";
            spec.construct = ConstructRecorder;
            spec.destruct = DestructRecorder;
            spec.dispatch = DispatchRecorder;
            spec.instanceSize = sizeof(KtObject);
            ASSERT_EQ(InitClass(&recorderClass, spec), 1u);
        }
        recorderFor = &recorder;
        recorderObject = NewObject("TestRecorder", TAG_DONE);
        ASSERT_NE(recorderObject, nullptr);
    }
    void TearDown() override
    {
        // Documents go first: the thread of one may still have posts queued that name the recorder
        // object.
        ImageEngineTest::TearDown();
        DisposeObject(recorderObject);
    }

    Recorder recorder;
    KtObject* recorderObject = nullptr;
};

} // namespace

TEST_F(LockThreadTest, ThreePostsToALayerRunInOrderOnTheDocumentThread)
{
    // The flags of 0 replace the default ImageBuffersNoThread, so this document gets a thread and
    // a port.
    ImageInstance* document = NewDocument(16, 16, 0);
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->port, nullptr);
    ImageInstance* layer = NewPaintLayer(document, 10, 20, 30);
    ASSERT_NE(layer, nullptr);
    // A layer uses the port of its document, so posts to either join one queue and keep their
    // order.
    EXPECT_EQ(layer->port, document->port);
    for (KtWord seq = 1; seq <= 3; seq++)
        ASSERT_EQ(PushObjectMessage(ImageObject(layer), Kt_PostMethod, recorderObject, Recorder_Log, seq, 0), 1u);
    // An image method posted to the layer runs there too, after the three.
    ASSERT_EQ(PushObjectMessage(ImageObject(layer), Kt_SetLayerTransparency, 56, 0), 1u);
    ASSERT_EQ(PushObjectMessage(ImageObject(layer), Kt_PostMethod, recorderObject, Recorder_Log, 4, 0), 1u);
    // The fourth entry serves as a fence: once it is logged, the transparency change queued before
    // it has run as well, and the opacity can be checked.
    ASSERT_TRUE(recorder.WaitFor(4));
    std::lock_guard<std::mutex> hold(recorder.mutex);
    Task* imageTask = recorder.log[0].second;
    EXPECT_NE(imageTask, FindTask(nullptr));
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(recorder.log[i].first, KtWord(i + 1));
        EXPECT_EQ(recorder.log[i].second, imageTask);
    }
    // A transparency of 56 is stored as an opacity of 256 - 56 = 200.
    EXPECT_EQ(layer->opacity, 200);
}

TEST_F(LockThreadTest, LockMatrix)
{
    ImageInstance* image = NewDocument(4, 4);
    ASSERT_NE(image, nullptr);

    // Read and render holds overlap; a nested hold on one thread is fine.
    ASSERT_EQ(LockImage(image, ImageLockRead), 1);
    ASSERT_EQ(LockImage(image, ImageLockRender), 1);
    std::atomic<bool> otherRead{false};
    {
        // Needs a task of its own, since a second hold on this thread would only test nesting.
        TestTask reader([&] {
            otherRead = LockImage(image, ImageLockRead) == 1;
            UnlockImage(image, ImageLockRead);
        });
        ASSERT_TRUE(reader.join());
    }
    EXPECT_TRUE(otherRead);
    UnlockImage(image, ImageLockRender);
    UnlockImage(image, ImageLockRead);

    // A reader that asks while a writer holds the lock waits for it.
    ASSERT_EQ(LockImage(image, ImageLockWrite), 1);
    ASSERT_EQ(LockImage(image, ImageLockRead), 1);   // the writer may read
    UnlockImage(image, ImageLockRead);
    std::atomic<bool> writerReleased{false}, readerSawRelease{false};
    TestTask reader([&] {
        if (LockImage(image, ImageLockRead)) {
            // The flag is set just before the writer unlocks. A reader let in too early would
            // therefore read false here.
            readerSawRelease = writerReleased.load();
            UnlockImage(image, ImageLockRead);
        }
    });
    // Gives the reader time to arrive at the lock. If it comes later the test still passes, but
    // then without having made it wait.
    std::this_thread::sleep_for(50ms);
    writerReleased = true;
    UnlockImage(image, ImageLockWrite);
    ASSERT_TRUE(reader.join());
    EXPECT_TRUE(readerSawRelease);
    // Every hold above was given back, refused or nested ones included, so the count must be 0
    // again.
    EXPECT_EQ(image->lockCount.load(), 0);
}

TEST_F(LockThreadTest, TwoConcurrentWritersTakeTurns)
{
    ImageInstance* image = NewDocument(4, 4);
    ASSERT_NE(image, nullptr);
    std::atomic<int> inside{0}, overlaps{0}, rounds{0};
    auto writer = [&] {
        for (int i = 0; i < 200; i++) {
            if (!LockImage(image, ImageLockWrite))
                continue;
            // fetch_add returns the value before the addition, so anything but 0 means the other
            // writer is inside too.
            if (inside.fetch_add(1) != 0)
                overlaps++;
            image->workR[0][0]++;   // guarded by the write hold
            inside.fetch_sub(1);
            UnlockImage(image, ImageLockWrite);
            rounds++;
        }
    };
    {
        TestTask a(writer, "writer a"), b(writer, "writer b");
        ASSERT_TRUE(a.join());
        ASSERT_TRUE(b.join());
    }
    EXPECT_EQ(overlaps.load(), 0);
    // A refused lock skips the count, so 2 x 200 rounds also show that no request was refused.
    EXPECT_EQ(rounds.load(), 400);
    // Starting from 0, 400 increments of a byte wrap once and leave 400 - 256 = 144; a lost update
    // would leave another value.
    EXPECT_EQ(image->workR[0][0], uint8_t(400));
}

TEST_F(LockThreadTest, ReadersUpgradingTogetherDoNotDeadlock)
{
    ImageInstance* image = NewDocument(4, 4);
    ASSERT_NE(image, nullptr);
    std::atomic<int> done{0};
    auto upgrader = [&] {
        for (int i = 0; i < 50; i++) {
            if (LockImage(image, ImageLockRead)) {
                // Each task asks for the write hold while keeping its read hold. If both simply
                // waited for the other to stop reading, neither would go on, so a refusal is
                // accepted here; the read hold is given back either way.
                if (LockImage(image, ImageLockWrite))
                    UnlockImage(image, ImageLockWrite);
                UnlockImage(image, ImageLockRead);
            }
        }
        done++;
    };
    TestTask a(upgrader, "upgrader a"), b(upgrader, "upgrader b");
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    EXPECT_EQ(done.load(), 2);
}

TEST_F(LockThreadTest, RefusedLocks)
{
    EXPECT_EQ(LockImage(nullptr, ImageLockRead), 0);
    EXPECT_EQ(UnlockImage(nullptr, ImageLockRead), 0);
    ImageInstance* image = NewDocument(4, 4);
    ASSERT_NE(image, nullptr);
    image->bufferState.store(ImageBuffersDying);
    EXPECT_EQ(LockImage(image, ImageLockRead), 0);
    EXPECT_EQ(LockImage(image, ImageLockWrite), 0);
    // The state was changed by hand, so it is put back before TearDown disposes the image.
    image->bufferState.store(ImageBuffersBuilt);
    EXPECT_EQ(ImageInterruptPending(nullptr), 0);
    EXPECT_EQ(ImageInterruptPending(image), 0);   // no port without a thread
}

TEST_F(LockThreadTest, DisposingWhileReadAndPostedNeitherHangsNorLeaks)
{
    ImageInstance* document = NewDocument(8, 8, 0);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document, 1, 2, 3);
    ASSERT_NE(layer, nullptr);
    documents.clear();   // this test disposes it

    // The image thread is busy with a first post; a second one waits queued.
    ASSERT_EQ(PushObjectMessage(ImageObject(document), Kt_PostMethod, recorderObject, Recorder_Block, 1, 0), 1u);
    // Only once the thread is known to be inside the blocking method is it certain that the next
    // post stays queued.
    ASSERT_TRUE(recorder.WaitBlocked());
    ASSERT_EQ(PushObjectMessage(ImageObject(layer), Kt_RenderCurrentLayer, 7, 0), 1u);

    std::mutex gate;
    std::condition_variable gateChanged;
    bool readerHolds = false, readerMayGo = false;
    TestTask reader([&] {
        // A failed assertion leaves only this lambda; readerHolds then stays false and the timed
        // wait below reports it.
        ASSERT_EQ(LockImage(document, ImageLockRead), 1);
        std::unique_lock<std::mutex> hold(gate);
        readerHolds = true;
        gateChanged.notify_all();
        gateChanged.wait(hold, [&] { return readerMayGo; });
        // The gate is let go first, so it is not held during the call into the image lock.
        hold.unlock();
        UnlockImage(document, ImageLockRead);
    }, "reader");
    {
        std::unique_lock<std::mutex> hold(gate);
        ASSERT_TRUE(gateChanged.wait_for(hold, 20s, [&] { return readerHolds; }));
    }

    std::atomic<bool> disposed{false};
    // Runs as a task of its own because the disposal waits, and this thread is needed to let the
    // reader and the recorder go.
    TestTask disposer([&] {
        DisposeObject(ImageObject(document));
        disposed = true;
    }, "disposer");
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(disposed.load());               // waits for the reader
    EXPECT_EQ(LockImage(document, ImageLockRead), 0);   // dying: refused at once
    {
        std::lock_guard<std::mutex> hold(gate);
        readerMayGo = true;
        gateChanged.notify_all();
    }
    // The disposal has two things to outlast, the read hold and the blocked image thread, so both
    // are released before the join.
    recorder.Release();
    ASSERT_TRUE(reader.join());
    ASSERT_TRUE(disposer.join());
    EXPECT_TRUE(disposed.load());
    EXPECT_FALSE(IsLiveObject(ImageObject(document)));
}

TEST_F(LockThreadTest, PostsAfterTheThreadEndedFail)
{
    ImageInstance* document = NewDocument(8, 8, 0);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document, 1, 2, 3);
    StopImageThread(document->thread);
    // Cleared by hand after the stop, so that the disposal in TearDown finds no thread here to
    // stop again.
    document->thread = nullptr;
    EXPECT_EQ(document->port, nullptr);
    // The layer shared the document's port, so a post to it fails with 0 as well and is not
    // queued.
    EXPECT_EQ(PushObjectMessage(ImageObject(layer), Kt_RenderCurrentLayer, 1, 0), 0u);
}

TEST(ImageThreadPreview, RowCounts)
{
    struct Case { int32_t width, height, rows; };
    // The rows follow from fitting the width to 64, held between 1 and 48: 800 x 200 gives 64 *
    // 200 / 800 = 16, 200 x 800 gives 256 and is cut to 48, and 1000 x 10 gives less than one row
    // and is raised to 1.
    const Case cases[] = {{800, 200, 16}, {200, 800, 48}, {1000, 10, 1}, {64, 64, 48}, {640, 480, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(PreviewRowCount(c.width, c.height, 64, 48), c.rows) << c.width << "x" << c.height;
}

TEST_F(LockThreadTest, StoppingTheThreadDropsQueuedPosts)
{
    ImageInstance* document = NewDocument(8, 8, 0);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(PushObjectMessage(ImageObject(document), Kt_PostMethod, recorderObject, Recorder_Block, 1, 0), 1u);
    ASSERT_TRUE(recorder.WaitBlocked());
    for (KtWord seq = 1; seq <= 3; seq++)
        ASSERT_EQ(PushObjectMessage(ImageObject(document), Kt_PostMethod, recorderObject, Recorder_Log, seq, 0), 1u);
    ImageThread* thread = document->thread;
    // Stopping is left to another task, because the image thread cannot end while it is blocked
    // and this thread has to release it.
    TestTask stopper([&] { StopImageThread(thread); }, "stopper");
    std::this_thread::sleep_for(50ms);   // the stop request lands while the thread is busy
    // Comes after the stop request on purpose: released earlier, the thread could take up the
    // queued log posts before it learns that it should end.
    recorder.Release();
    ASSERT_TRUE(stopper.join());
    document->thread = nullptr;
    std::lock_guard<std::mutex> hold(recorder.mutex);
    // None of the three queued posts ran; they were dropped, not worked off before the end.
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(document->port, nullptr);
}
