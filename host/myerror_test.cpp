#include "host/myerror.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/fail.h"
#include "tests/support/report_capture.h"

namespace {

using reportcapture::Channel;

std::string ReadFile(const char* name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int lastCode = 0;
void RecordingErrorFunction(int code) {
  lastCode = code;
  host::Failf("Error: %i", code);
}

class Reporting : public ::testing::Test {
 protected:
  void SetUp() override {
    RedirectError(errors.file());
    RedirectMessage(messages.file());
    lastCode = 0;
  }
  void TearDown() override {
    RedirectError(nullptr);
    RedirectMessage(nullptr);
    CallAtError(nullptr);
  }
  Channel errors;
  Channel messages;
};

TEST_F(Reporting, ErrorPrintsItsPositionAndCallsTheErrorFunction) {
  CallAtError(RecordingErrorFunction);
  try {
    SetP("unknown", "imglib", 402, FullError)(10, "Window out of image borders");
    ADD_FAILURE();
  } catch (const host::CallError& e) {
    EXPECT_EQ(e.text, "Error: 10");
  }
  EXPECT_EQ(lastCode, 10);
  EXPECT_EQ(errors.Take(), "Error: unknown() in imglib(402): Window out of image borders\n");
  EXPECT_EQ(messages.Take(), "");
}

TEST_F(Reporting, ErrorWithoutErrorFunctionEndsTheCallWithItsMessage) {
  try {
    SetP("unknown", "genblu", 50, FullError)(10, "Singular %s", "matrix");
    ADD_FAILURE();
  } catch (const host::CallError& e) {
    EXPECT_EQ(e.text, "Singular matrix");
  }
  EXPECT_EQ(errors.Take(), "Error: unknown() in genblu(50): Singular matrix\n");
}

TEST_F(Reporting, MessagesWithAndWithoutPosition) {
  SetP("unknown", "vect3", 168, FullMessage)(0, "Failed to normalize a point at infinity");
  SetP("unknown", "mat3x4", 54, FullMessage)(1, "expected column offset 0-1, got %i", 2);
  EXPECT_EQ(messages.Take(),
            "Failed to normalize a point at infinity\n"
            "unknown() in mat3x4(54): expected column offset 0-1, got 2\n");
}

TEST_F(Reporting, SetPCutsTextsTo127Characters) {
  std::string longName(300, 'm');
  SetP(longName.c_str(), longName.c_str(), 7, FullMessage);
  EXPECT_EQ(std::string(ErrorPoint.function), std::string(127, 'm'));
  EXPECT_EQ(std::string(ErrorPoint.file), std::string(127, 'm'));
  EXPECT_EQ(ErrorPoint.line, 7);
}

TEST_F(Reporting, LogFileLifecycle) {
  const char* name = "myerror_test.log";
  SetupLogFile(name);
  EXPECT_STREQ(LogFileName(), name);
  SetP("unknown", "rectcam", 9, FullLogFile)(1, "first %d", 1);
  FullLogFile(0, "second");
  EXPECT_EQ(ReadFile(name), "unknown() in rectcam(9): first 1\nsecond\n");
  // An empty name keeps the log but starts it anew.
  SetupLogFile("");
  EXPECT_STREQ(LogFileName(), name);
  EXPECT_EQ(std::fopen(name, "r"), nullptr);
  FullLogFile(0, "third");
  EXPECT_EQ(ReadFile(name), "third\n");
  // Null turns logging off and removes the old log.
  SetupLogFile(nullptr);
  EXPECT_STREQ(LogFileName(), "");
  FullLogFile(0, "lost");
  EXPECT_EQ(std::fopen(name, "r"), nullptr);
  EXPECT_EQ(messages.Take(), "");
  SetupLogFile(std::string(100, 'x').c_str());
  EXPECT_EQ(std::string(LogFileName()), std::string(63, 'x'));
  SetupLogFile("log.log");
}

// Starting a log deletes only a file this module created: a file, an empty
// directory, a fifo or a dangling link of that name that was there before
// stays as it was.
TEST_F(Reporting, NewLogNeverDeletesWhatTheToolboxDidNotCreate) {
  char folder[] = "/tmp/myerror_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  const std::string file = base + "/file.log", dir = base + "/dir.log",
                    fifo = base + "/fifo.log", link = base + "/link.log";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("the user's\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink((base + "/nowhere").c_str(), link.c_str()), 0);
  for (const std::string* name : {&file, &dir, &fifo, &link}) {
    SetupLogFile(name->c_str());  // would delete a log of this name
    SetupLogFile("stderr");       // would delete the previous log
    struct stat info;
    EXPECT_EQ(lstat(name->c_str(), &info), 0) << *name << " was deleted";
  }
  EXPECT_EQ(ReadFile(file.c_str()), "the user's\n");
  // Appending to the user's file does not make it the toolbox's.
  SetupLogFile(file.c_str());
  FullLogFile(0, "appended");
  SetupLogFile("stderr");
  EXPECT_EQ(ReadFile(file.c_str()), "the user's\nappended\n");
  // A log the module created is still started anew.
  const std::string own = base + "/own.log";
  SetupLogFile(own.c_str());
  FullLogFile(0, "mine");
  SetupLogFile("stderr");
  EXPECT_EQ(std::fopen(own.c_str(), "r"), nullptr);
  SetupLogFile("log.log");
  for (const std::string* name : {&file, &dir, &fifo, &link}) std::remove(name->c_str());
  rmdir(base.c_str());
}

TEST_F(Reporting, UnwritableLogPanicsAndGoesOn) {
  SetupLogFile("/nonexistent-directory/log.log");
  FullLogFile(0, "lost");
  EXPECT_EQ(messages.Take(), "Panic: cannot open log file for append\n");
  SetupLogFile("log.log");
}

}  // namespace
