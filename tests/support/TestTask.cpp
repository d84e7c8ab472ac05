/*
 * Runs a function on a task of its own and lets other threads wait for its start and end. Creator
 * and task share one State, whose flags change under its mutex, so it lasts until both have let
 * go.
 */
#include "tests/support/TestTask.h"

#include "host/exec.h"

namespace {

void TestTaskEntry() {
  Task* me = FindTask(nullptr);
  auto* holder = reinterpret_cast<std::shared_ptr<TestTask::State>*>(me->ExitData);
  std::shared_ptr<TestTask::State> state = std::move(*holder);
  delete holder;
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    state->task = me;
  }
  state->changed.notify_all();
  state->body();
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    state->finished = true;
    state->task = nullptr;
  }
  state->changed.notify_all();
}

}  // namespace

TestTask::TestTask(std::function<void()> body, const char* name) : state_(std::make_shared<State>()) {
  state_->body = std::move(body);
  // The exit data holds one plain pointer, so the shared pointer travels in a heap box. The task
  // deletes the box; the constructor does so only when no task started.
  auto* holder = new std::shared_ptr<State>(state_);
  started_ =
      CreateNewProcTags(NP_Entry, TestTaskEntry, NP_Name, name, NP_ExitData, holder, TAG_DONE) != nullptr;
  if (!started_) delete holder;
}

TestTask::~TestTask() {
  if (started_) join(std::chrono::hours(1));
}

Task* TestTask::task(std::chrono::milliseconds limit) {
  if (!started_) return nullptr;
  std::unique_lock<std::mutex> hold(state_->mutex);
  state_->changed.wait_for(hold, limit, [this] { return state_->task || state_->finished; });
  return state_->task;
}

bool TestTask::join(std::chrono::milliseconds limit) {
  if (!started_) return false;
  std::unique_lock<std::mutex> hold(state_->mutex);
  return state_->changed.wait_for(hold, limit, [this] { return state_->finished; });
}

bool RunInTask(std::function<void()> body, std::chrono::milliseconds limit) {
  // After a timeout the destructor still waits, up to an hour, for the body.
  TestTask task(std::move(body));
  return task.started() && task.join(limit);
}
