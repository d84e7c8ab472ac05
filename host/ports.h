// Message ports: a queue of messages plus one signal bit of the task that
// owns the port. Queues are guarded by Forbid, so PutMsg, GetMsg and
// ReplyMsg may be called from any thread; only the owning task waits for the
// port's bit.
//
// The consumer side, as every thread of the system runs it:
//   1. Wait for (1 << port->SigBit) | SIGBREAKF_CTRL_C | other bits;
//   2. GetMsg until NULL, act on each message, ReplyMsg it and, as no
//      message of the system has a reply port, free it;
//   3. back to 1 unless CTRL-C was among the returned bits.
// One bit stands for any number of messages, so draining until NULL matters.
#pragma once

#include <cstdint>

#include "host/lists.h"

struct Task;

struct MsgPort {
  ExecNode Node;
  uint8_t Flags;
  uint8_t SigBit;  // allocated with AllocSignal(-1) of SigTask
  Task* SigTask;   // made the port; signalled when a message arrives
  ExecList MsgList;
};

struct Message {
  ExecNode Node;       // Type: NT_MESSAGE queued, NT_FREEMSG replied without reply port
  MsgPort* ReplyPort;  // NULL: the receiver frees the message itself
  uint16_t Length;     // the payload follows the header
};

// A zeroed port with a fresh signal bit of the calling task, an empty list
// and the calling task as signal task. NULL when memory runs out, when no
// signal bit is left, or when the calling thread has no Task.
MsgPort* CreateMsgPort();
// Frees the port's signal bit (in its owning task, if that task still lives)
// and the port. Messages still queued are not freed; they are unlinked so
// that none points into the freed port. NULL: nothing.
void DeleteMsgPort(MsgPort* port);
// Marks msg NT_MESSAGE, appends it under Forbid and signals the port's task
// on its bit (task and bit are read under Forbid). NULL port or msg: nothing.
void PutMsg(MsgPort* port, Message* msg);
// Removes and answers the first message under Forbid; NULL when the queue is
// empty (never waits) or the port is NULL.
Message* GetMsg(MsgPort* port);
// With a reply port the message is queued there exactly like PutMsg; without
// one only its type becomes NT_FREEMSG and the receiver frees it. NULL:
// nothing.
void ReplyMsg(Message* msg);
// The first message, left queued; else one Wait for the port's bit and a
// second look, which may answer NULL. NULL port: NULL at once.
Message* WaitPort(MsgPort* port);
