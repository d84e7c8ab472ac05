#include "tests/support/RequesterRecorder.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex recordedLock;
std::vector<RequesterRecorder::Shown> recorded;
std::atomic<uint32_t> recordedAnswer{0};

uint32_t Record(const char* title, const char* text, const char*, KtObject*) {
  std::lock_guard lock(recordedLock);
  recorded.push_back({title ? title : "", text ? text : ""});
  return recordedAnswer.load();
}

}  // namespace

RequesterRecorder::RequesterRecorder(uint32_t answer) {
  recordedAnswer = answer;
  clear();
  previous_ = SetRequesterFunction(Record);
}

RequesterRecorder::~RequesterRecorder() { SetRequesterFunction(previous_); }

std::vector<RequesterRecorder::Shown> RequesterRecorder::shown() const {
  std::lock_guard lock(recordedLock);
  return recorded;
}

void RequesterRecorder::setAnswer(uint32_t answer) { recordedAnswer = answer; }

void RequesterRecorder::clear() {
  std::lock_guard lock(recordedLock);
  recorded.clear();
}
