// A function run on a task of its own, for tests that need several tasks or
// a task with a fresh signal set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct Task;

class TestTask {
 public:
  // Starts body on a new task named name. started() tells whether the
  // thread could be made.
  explicit TestTask(std::function<void()> body, const char* name = "test task");
  // Waits for the body to end (the task's record may outlive this by a
  // moment: its thread frees it on the way out).
  ~TestTask();
  TestTask(const TestTask&) = delete;
  TestTask& operator=(const TestTask&) = delete;

  bool started() const { return started_; }
  // The running task, once its thread has begun (NULL when it never does
  // within the limit). Valid until the body returns.
  Task* task(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // True once the body has returned, waiting at most limit.
  bool join(std::chrono::milliseconds limit = std::chrono::seconds(20));

  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> body;
    Task* task = nullptr;
    bool finished = false;
  };

 private:
  std::shared_ptr<State> state_;
  bool started_ = false;
};

// Runs body on a fresh task and waits for it; false when it did not start
// or did not end within the limit.
bool RunInTask(std::function<void()> body, std::chrono::milliseconds limit = std::chrono::seconds(20));
