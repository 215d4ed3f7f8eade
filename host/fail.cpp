#include "host/fail.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace host {

void Fail(const std::string& text) { throw CallError{text}; }

void Failf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  throw CallError{text};
}

}  // namespace host
