// Test support: runs code that reports through SetP/FullError/FullMessage
// and captures the located text, the error code and what mexPrintf wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "host/fail.h"
#include "host/myerror.h"
#include "mex.h"

namespace reportcapture {

// What a channel receives, through a temporary file.
class Channel {
 public:
  Channel() : file_(std::tmpfile()) {}
  ~Channel() { std::fclose(file_); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  std::FILE* file() const { return file_; }
  // The text received since the last Take.
  std::string Take() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::rewind(file_);
    if (ftruncate(fileno(file_), 0) != 0) ADD_FAILURE() << "cannot reset a captured channel";
    return text;
  }

 private:
  std::FILE* file_;
};

inline int& LastCode() {
  static int code = -1;
  return code;
}

inline void RecordCode(int code) {
  LastCode() = code;
  host::Failf("error code: %i", code);
}

// Fixture: errors and messages go to captured channels, and the installed
// error function records the code and ends the operation as the entries do.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    RedirectError(errors_.file());
    RedirectMessage(messages_.file());
    CallAtError(RecordCode);
    LastCode() = -1;
    ownhost::TakeOutput();
  }
  void TearDown() override {
    RedirectError(nullptr);
    RedirectMessage(nullptr);
    CallAtError(nullptr);
    EXPECT_EQ(messages_.Take(), "") << "unchecked messages";
  }

  // fn must end with the report "Error: unknown() in <module>(<line>): <text>"
  // and the code.
  template <class F>
  void ExpectError(F fn, int code, const std::string& module, int line, const std::string& text) {
    errors_.Take();
    LastCode() = -1;
    bool ended = false;
    try {
      fn();
    } catch (const host::CallError& e) {
      ended = true;
      EXPECT_EQ(e.text, "error code: " + std::to_string(code));
    }
    EXPECT_TRUE(ended) << "expected the report: " << text;
    EXPECT_EQ(LastCode(), code);
    EXPECT_EQ(errors_.Take(),
              "Error: unknown() in " + module + "(" + std::to_string(line) + "): " + text + "\n");
  }

  // The messages printed since the last call.
  std::string Messages() { return messages_.Take(); }
  std::string Errors() { return errors_.Take(); }
  static std::string Printed() { return ownhost::TakeOutput(); }

 private:
  Channel errors_;
  Channel messages_;
};

}  // namespace reportcapture
