#include "host/ports.h"

#include "host/ExecInternal.h"
#include "host/exec.h"

MsgPort* CreateMsgPort() {
  Task* me = FindTask(nullptr);
  if (!me) return nullptr;
  auto* port = static_cast<MsgPort*>(AllocMem(sizeof(MsgPort), MEMF_CLEAR));
  if (!port) return nullptr;
  const int bit = AllocSignal(-1);
  if (bit < 0) {
    FreeMem(port);
    return nullptr;
  }
  port->Node.Type = NT_MSGPORT;
  port->SigBit = static_cast<uint8_t>(bit);
  port->SigTask = me;
  NewList(&port->MsgList);
  return port;
}

void DeleteMsgPort(MsgPort* port) {
  if (!port) return;
  Forbid();
  // Whoever still holds a queued message must not find it linked into
  // freed memory.
  while (RemHead(&port->MsgList)) {
  }
  Task* owner = port->SigTask;
  const int bit = port->SigBit;
  Permit();
  FreeTaskSignal(owner, bit);
  FreeMem(port);
}

void PutMsg(MsgPort* port, Message* msg) {
  if (!port || !msg) return;
  Forbid();
  msg->Node.Type = NT_MESSAGE;
  AddTail(&port->MsgList, &msg->Node);
  // Read the target under Forbid: once it is released the receiver may
  // drain and delete the port. Signal nests Forbid and drops signals to a
  // task that has ended.
  Signal(port->SigTask, 1u << port->SigBit);
  Permit();
}

Message* GetMsg(MsgPort* port) {
  if (!port) return nullptr;
  Forbid();
  auto* msg = reinterpret_cast<Message*>(RemHead(&port->MsgList));
  Permit();
  return msg;
}

void ReplyMsg(Message* msg) {
  if (!msg) return;
  if (msg->ReplyPort) {
    PutMsg(msg->ReplyPort, msg);
    return;
  }
  msg->Node.Type = NT_FREEMSG;
}

Message* WaitPort(MsgPort* port) {
  if (!port) return nullptr;
  auto firstQueued = [port] {
    Forbid();
    Message* msg = IsListEmpty(&port->MsgList) ? nullptr : reinterpret_cast<Message*>(port->MsgList.Head);
    Permit();
    return msg;
  };
  if (Message* msg = firstQueued()) return msg;
  Wait(1u << port->SigBit);
  return firstQueued();
}
