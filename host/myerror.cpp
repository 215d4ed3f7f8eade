#include "host/myerror.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "host/fail.h"

ErrorPointT ErrorPoint = {"", "", 0};

namespace {

char logFile[64] = "log.log";
ErrorFunctionT errorFunction = nullptr;
std::FILE* messageChannel = nullptr;  // standard error until redirected
std::FILE* errorChannel = nullptr;

std::FILE* MessageChannel() { return messageChannel != nullptr ? messageChannel : stderr; }
std::FILE* ErrorChannel() { return errorChannel != nullptr ? errorChannel : stderr; }

void CopyCut(char* target, const char* source, std::size_t size) {
  std::strncpy(target, source != nullptr ? source : "", size - 1);
  target[size - 1] = '\0';
}

void PrintPosition(std::FILE* stream) {
  std::fprintf(stream, "%s() in %s(%i): ", ErrorPoint.function, ErrorPoint.file, ErrorPoint.line);
}

std::string Format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n <= 0) return std::string();
  std::vector<char> text(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<std::size_t>(n));
}

bool IsStderrName(const char* name) { return std::strcmp(name, "stderr") == 0; }

}  // namespace

ReporterT SetP(const char* function, const char* file, int line, ReporterT reporter) {
  CopyCut(ErrorPoint.function, function, sizeof ErrorPoint.function);
  CopyCut(ErrorPoint.file, file, sizeof ErrorPoint.file);
  ErrorPoint.line = line;
  return reporter;
}

void FullMessage(int withPosition, const char* format, ...) {
  std::FILE* out = MessageChannel();
  if (withPosition != 0) PrintPosition(out);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputs("\n", out);
  std::fflush(out);
}

void FullError(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  std::FILE* out = ErrorChannel();
  std::fprintf(out, "Error: ");
  PrintPosition(out);
  std::fprintf(out, "%s\n", message.c_str());
  std::fflush(out);
  if (errorFunction != nullptr) errorFunction(code);
  // No error function, or one that came back: the call ends here with the
  // report's message instead of taking the host process down.
  host::Fail(message);
}

void FullLogFile(int withPosition, const char* format, ...) {
  if (logFile[0] == '\0') return;
  bool toStderr = IsStderrName(logFile);
  std::FILE* out = toStderr ? stderr : std::fopen(logFile, "a");
  if (out == nullptr) {
    std::fprintf(MessageChannel(), "Panic: cannot open log file for append\n");
    return;
  }
  if (withPosition != 0) PrintPosition(out);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputs("\n", out);
  if (toStderr) {
    std::fflush(out);
  } else if (std::fclose(out) != 0) {
    std::fprintf(MessageChannel(), "Panic: cannot close log file\n");
  }
}

void SetupLogFile(const char* name) {
  if (logFile[0] != '\0' && !IsStderrName(logFile)) std::remove(logFile);
  if (name == nullptr) {
    logFile[0] = '\0';
    return;
  }
  if (name[0] == '\0') return;
  CopyCut(logFile, name, sizeof logFile);
  if (!IsStderrName(logFile)) std::remove(logFile);
}

void CallAtError(ErrorFunctionT function) { errorFunction = function; }
void RedirectMessage(std::FILE* stream) { messageChannel = stream; }
void RedirectError(std::FILE* stream) { errorChannel = stream; }
const char* LogFileName() { return logFile; }
