/*
 * Serialises processes that share a DISPLAY value through an exclusive flock on a file in /tmp.
 */
#include "tests/support/XServerLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

XServerLock::XServerLock() {
  const char *display = std::getenv("DISPLAY");
  std::string name = "/tmp/lumivar-xserver-";
  // Replacing slashes keeps the name a single path component; ":0" becomes "_0".
  for (const char *c = display ? display : "none"; *c; ++c)
    name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  name += ".lock";
  fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0)
    while (flock(fd_, LOCK_EX) != 0) {
    }
}

XServerLock::~XServerLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}
