// Tests that read pixels back or drive the pointer and keyboard share one X
// server with every other test binary that ctest runs in parallel. Holding
// this lock for the whole test keeps the others' windows, pointer moves and
// focus changes out of the way of the ones that also take it.
#pragma once

class XServerLock {
 public:
  XServerLock();   // blocks until the server of $DISPLAY is ours
  ~XServerLock();
  XServerLock(const XServerLock &) = delete;
  XServerLock &operator=(const XServerLock &) = delete;

 private:
  int fd_ = -1;
};
