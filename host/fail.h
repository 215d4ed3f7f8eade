// Ending the current call with an error, for code that must not depend on
// the host's header (the list library, the reporting module).
#pragma once

#include <string>

namespace host {

// Thrown to end the current call with `text` as the host's error message.
// Only the entry guard (RunEntry) turns it into mexErrMsgTxt, so that
// destructors have run (scratch released, volumes put back in their stored
// form) before the host takes over, and no other exception reaches the host.
struct CallError {
  std::string text;
};

[[noreturn]] void Fail(const std::string& text);
[[noreturn]] void Failf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
