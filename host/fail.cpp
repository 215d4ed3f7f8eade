#include "host/fail.h"

#include <cstdarg>

#include "host/format.h"

namespace host {

void Fail(const std::string& text) { throw CallError{text, std::string()}; }

void Failf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  throw CallError{text, std::string()};
}

void FailAs(const char* cause, const std::string& text) { throw CallError{text, cause}; }

void FailAsf(const char* cause, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  throw CallError{text, cause};
}

std::string ErrorIdentifier(const char* function, const CallError& error) {
  const char* cause = error.cause.empty() ? CauseOfMessage(error.text) : error.cause.c_str();
  std::string name = function != nullptr && function[0] != '\0' ? function : "toolbox";
  return "stereo:" + name + ":" + (cause != nullptr ? cause : "failed");
}

}  // namespace host
