// Ending the current call with an error, for code that must not depend on
// the host's header (the list library, the reporting module).
//
// Every error carries an identifier "stereo:<function>:<cause>", so that
// scripts can catch by cause (err.identifier) while the message text stays
// exactly as it is. <function> is the name the host called (mexFunctionName);
// <cause> is one lower-case word, found in this order:
//
//   1. given where the error is raised: FailAs("range", "...") or
//      FailAsf("range", "format", ...);
//   2. else the central table in host/causes.cpp, which maps each fixed
//      message (or, for a formatted one, the text before its first
//      conversion) to its cause;
//   3. else, for a report of the shared modules (FullError), the cause of
//      its report code (1 memory, 2 file, 5 format, 6 length, 7 size,
//      9 index, 10 failed, 11 windows, 8 and 12 unimplemented);
//   4. else "failed".
//
// A new entry gives its identifiers in one of two ways: it raises its own
// errors with FailAs/FailAsf naming the cause at the site, or it adds one
// line per message to the table in host/causes.cpp when its messages are
// shared with other entries ("Wrong number of input parameters!" is there
// already, as are the volume messages). Either way the function part comes
// from the host, so the same message gives "stereo:cubefill:inputs" in
// cubefill and "stereo:cubesweep:inputs" in cubesweep. A new entry adds its
// cases to the identifier tests (tests/own/faults_test.cpp and
// tests/octave/faults_test.m).
#pragma once

#include <string>

namespace host {

// Thrown to end the current call with `text` as the host's error message.
// Only the entry guard (RunEntry) turns it into mexErrMsgIdAndTxt, so that
// destructors have run (scratch released, volumes put back in their stored
// form) before the host takes over, and no other exception reaches the host.
struct CallError {
  std::string text;
  std::string cause;  // empty: from the table, the report code or "failed"
};

[[noreturn]] void Fail(const std::string& text);
[[noreturn]] void Failf(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void FailAs(const char* cause, const std::string& text);
[[noreturn]] void FailAsf(const char* cause, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The cause of a message from the central table; nullptr when it has none.
const char* CauseOfMessage(const std::string& text);
// The cause of a report of the shared modules with this code and message.
const char* CauseOfReport(int code, const std::string& message);
// "stereo:<function>:<cause>" for an error that ends a call of `function`.
std::string ErrorIdentifier(const char* function, const CallError& error);

}  // namespace host
