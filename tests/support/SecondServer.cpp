/*
 * Starts a private Xvfb, reads its display number from a pipe, and runs the current test again in
 * a child process on that display. The child's output goes to a temporary file, which is judged
 * after the child has ended and the server has been stopped.
 */
#include "tests/support/SecondServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Runs the current test again in a child process whose first screen is on a
// second server of its own, started with the given options. In the child
// the test body finds LUMIVAR_CHILD_SERVER set and does the real work.
bool InChildServer() { return std::getenv("LUMIVAR_CHILD_SERVER") != nullptr; }

void RunOnSecondServer(const std::vector<std::string> &serverOptions) {
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  std::vector<std::string> words = {"Xvfb", "-displayfd", std::to_string(displayPipe[1]),
                                    "-nolisten", "tcp"};
  words.insert(words.end(), serverOptions.begin(), serverOptions.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(displayPipe[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early ends the read below at once
  // instead of running into the 10-second poll limit.
  close(displayPipe[1]);
  std::string number;
  pollfd wait{displayPipe[0], POLLIN, 0};
  char c;
  while (poll(&wait, 1, 10000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(displayPipe[0]);
  if (number.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    FAIL() << "second Xvfb did not start";
  }

  char outputName[] = "/tmp/lumivar-child-XXXXXX";
  int output = mkstemp(outputName);
  ASSERT_GE(output, 0);
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  // The filter picks out just the running test, so the child does not repeat the whole suite.
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string display = ":" + number;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output, 1);
    dup2(output, 2);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LUMIVAR_CHILD_SERVER", "1", 1);
    // The same binary is started afresh, so display state set up in the parent is not carried
    // over.
    execl("/proc/self/exe", "x11_tests", filter.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  close(output);
  std::ifstream in(outputName);
  std::stringstream text;
  text << in.rdbuf();
  unlink(outputName);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
  // Exit status 0 is not enough: a filter that matches nothing, or a skipped test, also exits with
  // 0.
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

