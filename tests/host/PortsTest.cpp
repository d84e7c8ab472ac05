/*
 * Checks message ports between tasks: delivery, replies, waiting and deletion. A port belongs to
 * the task that created it, so the tests create, wait on and delete it inside one task and hand
 * its address to other tasks through an atomic pointer. A sender puts a message, which sets the
 * port's signal bit; the owner wakes, takes messages until none is left, and replies. A message
 * without a reply port is only marked as free, which leaves its memory to the receiver.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "host/exec.h"
#include "host/ports.h"
#include "tests/support/TestTask.h"

namespace {

// The header must stay the first member: the consumer gets a Message pointer and casts it back to
// the whole record.
struct CountedMessage {
  Message header;
  int producer;
  int sequence;
};

TEST(PortsTest, FourProducersEachMessageOnceAndInOrder) {
  constexpr int kProducers = 4;
  constexpr int kMessages = 10000;
  std::atomic<MsgPort*> sharedPort{nullptr};
  std::vector<int> received(kProducers, 0);
  int outOfOrder = 0;
  int wrongType = 0;

  TestTask consumer(
      [&] {
        MsgPort* port = CreateMsgPort();
        ASSERT_NE(port, nullptr);
        sharedPort = port;
        int total = 0;
        while (total < kProducers * kMessages) {
          // A signal is one bit, not a counter, so several messages may arrive behind a single
          // wake-up. The inner loop has to drain the port, or the task could sleep with messages
          // still queued.
          Wait(1u << port->SigBit);
          while (Message* msg = GetMsg(port)) {
            auto* counted = reinterpret_cast<CountedMessage*>(msg);
            if (msg->Node.Type != NT_MESSAGE) ++wrongType;
            // Order is checked per producer, since messages of different producers may interleave
            // freely. After a gap the expected number continues from the message seen, so one loss
            // counts once.
            if (counted->sequence != received[counted->producer]) ++outOfOrder;
            received[counted->producer] = counted->sequence + 1;
            ++total;
            ReplyMsg(msg);
            // These messages have no reply port, so ReplyMsg marks them NT_FREEMSG and the
            // receiver frees them. The type is read after the reply, which is possible because
            // nobody else owns the message.
            if (msg->Node.Type == NT_FREEMSG) FreeMem(msg);
          }
        }
        DeleteMsgPort(port);
      },
      "consumer");

  std::vector<std::unique_ptr<TestTask>> producers;
  for (int producer = 0; producer < kProducers; ++producer) {
    producers.push_back(std::make_unique<TestTask>(
        [&, producer] {
          while (!sharedPort.load()) Delay(1);
          for (int sequence = 0; sequence < kMessages; ++sequence) {
            // Cleared memory leaves ReplyPort null, which is what makes the consumer the one to
            // free the message.
            auto* msg = static_cast<CountedMessage*>(AllocMem(sizeof(CountedMessage), MEMF_CLEAR));
            msg->header.Length = sizeof(CountedMessage);
            msg->producer = producer;
            msg->sequence = sequence;
            PutMsg(sharedPort.load(), &msg->header);
          }
        },
        "producer"));
  }
  // The consumer ends by itself after 4 * 10000 messages, so a lost message shows up as a timeout
  // in its join. The counters are read only after the joins.
  for (auto& producer : producers) EXPECT_TRUE(producer->join(std::chrono::seconds(60)));
  ASSERT_TRUE(consumer.join(std::chrono::seconds(60)));
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(wrongType, 0);
  for (int producer = 0; producer < kProducers; ++producer) EXPECT_EQ(received[producer], kMessages);
}

TEST(PortsTest, GetMsgOnAnEmptyPortAnswersNullAtOnce) {
  ASSERT_TRUE(RunInTask([] {
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->SigTask, FindTask(nullptr));
    EXPECT_EQ(port->Node.Type, NT_MSGPORT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetMsg(port), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    DeleteMsgPort(port);
  }));
}

TEST(PortsTest, ReplyWithoutReplyPortChangesOnlyTheType) {
  Message msg{};
  // The pattern makes a stray write visible: after the reply the message must match its earlier
  // copy byte for byte, apart from the type.
  std::memset(&msg, 0x33, sizeof msg);
  msg.ReplyPort = nullptr;
  Message before = msg;
  ReplyMsg(&msg);
  EXPECT_EQ(msg.Node.Type, NT_FREEMSG);
  before.Node.Type = NT_FREEMSG;
  EXPECT_EQ(std::memcmp(&msg, &before, sizeof msg), 0);
  ReplyMsg(nullptr);
}

TEST(PortsTest, ReplyWithReplyPortQueuesAndSignals) {
  ASSERT_TRUE(RunInTask([] {
    MsgPort* replies = CreateMsgPort();
    MsgPort* requests = CreateMsgPort();
    ASSERT_NE(replies, nullptr);
    ASSERT_NE(requests, nullptr);
    Message msg{};
    msg.ReplyPort = replies;
    PutMsg(requests, &msg);
    // SetSignal(0, 0) reads the signals without changing them, so this sees that PutMsg has
    // signalled without using the signal up.
    EXPECT_EQ(SetSignal(0, 0) & (1u << requests->SigBit), 1u << requests->SigBit);
    ASSERT_EQ(GetMsg(requests), &msg);
    ReplyMsg(&msg);
    // A message sent back to a reply port is queued there as NT_MESSAGE; NT_FREEMSG is kept for
    // messages with nowhere to go.
    EXPECT_EQ(msg.Node.Type, NT_MESSAGE);
    EXPECT_EQ(Wait(1u << replies->SigBit) & (1u << replies->SigBit), 1u << replies->SigBit);
    EXPECT_EQ(GetMsg(replies), &msg);
    EXPECT_EQ(GetMsg(replies), nullptr);
    DeleteMsgPort(requests);
    DeleteMsgPort(replies);
  }));
}

TEST(PortsTest, DeletedPortWithQueuedMessagesLeavesThemUnlinked) {
  ASSERT_TRUE(RunInTask([] {
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    // Saved now because the port may not be read after DeleteMsgPort.
    const int bit = port->SigBit;
    Message first{}, second{};
    PutMsg(port, &first);
    PutMsg(port, &second);
    DeleteMsgPort(port);
    // The messages are on the stack and outlive the port, so their links must not keep pointing
    // into its list.
    EXPECT_EQ(first.Node.Succ, nullptr);
    EXPECT_EQ(first.Node.Pred, nullptr);
    EXPECT_EQ(second.Node.Succ, nullptr);
    // The port's bit went back to its task.
    EXPECT_EQ(AllocSignal(bit), bit);
    DeleteMsgPort(nullptr);
    PutMsg(nullptr, &first);
    EXPECT_EQ(GetMsg(nullptr), nullptr);
    EXPECT_EQ(WaitPort(nullptr), nullptr);
  }));
}

TEST(PortsTest, WaitPortLeavesTheMessageQueued) {
  std::atomic<MsgPort*> sharedPort{nullptr};
  Message msg{};
  TestTask receiver(
      [&] {
        MsgPort* port = CreateMsgPort();
        ASSERT_NE(port, nullptr);
        sharedPort = port;
        // WaitPort only reports the first message. The second call therefore returns the same one
        // at once, and it takes GetMsg to remove it.
        Message* waited = WaitPort(port);
        // One wait and a second look: the message is there, still queued.
        EXPECT_EQ(waited, &msg);
        EXPECT_EQ(WaitPort(port), &msg);
        EXPECT_EQ(GetMsg(port), &msg);
        DeleteMsgPort(port);
      },
      "receiver");
  while (!sharedPort.load()) Delay(1);
  // Gives the receiver time to go to sleep in WaitPort, so that PutMsg normally has to wake it.
  Delay(2);
  PutMsg(sharedPort.load(), &msg);
  EXPECT_TRUE(receiver.join());
}

TEST(PortsTest, NoSignalLeftNoPort) {
  ASSERT_TRUE(RunInTask([] {
    // Takes the signal bits from 17 upwards, so CreateMsgPort finds none for the new port. This
    // happens in a task of its own, which keeps the used-up bits away from the other tests.
    for (int bit = 17; bit <= kLastFreeSignal; ++bit) ASSERT_EQ(AllocSignal(bit), bit);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateMsgPort(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n***** No signals left!\n");
  }));
}

}  // namespace
