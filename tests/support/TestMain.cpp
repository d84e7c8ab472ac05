// Test binaries run their tests on the main task, as the program does once
// its start-up has made one.
#include <gtest/gtest.h>

#include "host/exec.h"

int main(int argc, char** argv) {
  InitExec();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
