// Records the requesters the library shows (title and text) and answers
// each at once, for as long as the recorder lives.
#pragma once

#include <string>
#include <vector>

#include "kt/core/Requester.h"

class RequesterRecorder {
 public:
  struct Shown {
    std::string title;
    std::string text;
  };

  // Installs the recorder; `answer` is what every requester answers.
  explicit RequesterRecorder(uint32_t answer = 0);
  ~RequesterRecorder();
  RequesterRecorder(const RequesterRecorder&) = delete;
  RequesterRecorder& operator=(const RequesterRecorder&) = delete;

  std::vector<Shown> shown() const;
  // The object library's internal-error requesters shown since the last
  // ResetInternalErrors, whichever recorder was installed; clear() keeps them.
  static std::vector<std::string> internalErrors();
  static void resetInternalErrors();
  size_t count() const { return shown().size(); }
  void clear();
  // What the requesters shown from now on answer.
  void setAnswer(uint32_t answer);

 private:
  RequesterFunction previous_;
};
