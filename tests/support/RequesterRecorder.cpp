/*
 * Replaces the library's requester function with one that notes title and text and answers at
 * once. That function gets no recorder pointer, so the lists and the answer are shared by the
 * whole process, under one lock and an atomic.
 */
#include "tests/support/RequesterRecorder.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::mutex recordedLock;
std::vector<RequesterRecorder::Shown> recorded;
std::atomic<uint32_t> recordedAnswer{0};
std::vector<std::string> internal;

uint32_t Record(const char* title, const char* text, const char*, KtObject*) {
  std::lock_guard lock(recordedLock);
  recorded.push_back({title ? title : "", text ? text : ""});
  if (title && std::string(title) == "Kt.library Internal Error") internal.push_back(text ? text : "");
  return recordedAnswer.load();
}

}  // namespace

RequesterRecorder::RequesterRecorder(uint32_t answer) {
  recordedAnswer = answer;
  // Dropping old entries before installing keeps this recorder's first requester from being wiped.
  clear();
  previous_ = SetRequesterFunction(Record);
}

// Nested recorders must end in reverse order, or a stale function is put back.
RequesterRecorder::~RequesterRecorder() { SetRequesterFunction(previous_); }

std::vector<RequesterRecorder::Shown> RequesterRecorder::shown() const {
  std::lock_guard lock(recordedLock);
  return recorded;
}

std::vector<std::string> RequesterRecorder::internalErrors() {
  std::lock_guard lock(recordedLock);
  return internal;
}

void RequesterRecorder::resetInternalErrors() {
  std::lock_guard lock(recordedLock);
  internal.clear();
}

void RequesterRecorder::setAnswer(uint32_t answer) { recordedAnswer = answer; }

void RequesterRecorder::clear() {
  std::lock_guard lock(recordedLock);
  recorded.clear();
}
