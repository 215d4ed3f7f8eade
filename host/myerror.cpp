#include "host/myerror.h"

#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "host/fail.h"
#include "host/format.h"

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

bool IsStderrName(const char* name) { return std::strcmp(name, "stderr") == 0; }

// The log files this module created (and so may delete). A new log starts
// empty by deleting the old one, but only a file the toolbox made itself:
// a user's file, directory, fifo or link that happens to bear the log's
// name is never touched.
std::set<std::string>& CreatedLogs() {
  static std::set<std::string> created;
  return created;
}

// Names are kept absolute: the current directory may change between the
// line that created a log and the call that starts a new one.
std::string AbsoluteName(const char* name) {
  if (name[0] == '/') return name;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return std::string();
  return std::string(here) + "/" + name;
}

bool Exists(const char* name) {
  struct stat info;
  return lstat(name, &info) == 0;
}

void RemoveOwnLog(const char* name) {
  if (name[0] == '\0' || IsStderrName(name)) return;
  auto it = CreatedLogs().find(AbsoluteName(name));
  if (it == CreatedLogs().end()) return;
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISREG(info.st_mode)) std::remove(name);
  CreatedLogs().erase(it);
}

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
  std::string message = host::FormatV(format, args);
  va_end(args);
  std::FILE* out = ErrorChannel();
  std::fprintf(out, "Error: ");
  PrintPosition(out);
  std::fprintf(out, "%s\n", message.c_str());
  std::fflush(out);
  // The error function formats the code into the call's message; the
  // identifier names the report's cause (host/fail.h).
  if (errorFunction != nullptr) {
    try {
      errorFunction(code);
    } catch (host::CallError& e) {
      if (e.cause.empty()) e.cause = host::CauseOfReport(code, message);
      throw;
    }
  }
  // No error function, or one that came back: the call ends here with the
  // report's message instead of taking the host process down.
  host::FailAs(host::CauseOfReport(code, message), message);
}

void FullLogFile(int withPosition, const char* format, ...) {
  if (logFile[0] == '\0') return;
  bool toStderr = IsStderrName(logFile);
  const bool existed = toStderr || Exists(logFile);
  std::FILE* out = toStderr ? stderr : std::fopen(logFile, "a");
  if (out != nullptr && !existed) CreatedLogs().insert(AbsoluteName(logFile));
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
  RemoveOwnLog(logFile);
  if (name == nullptr) {
    logFile[0] = '\0';
    return;
  }
  if (name[0] == '\0') return;
  CopyCut(logFile, name, sizeof logFile);
  RemoveOwnLog(logFile);
}

void CallAtError(ErrorFunctionT function) { errorFunction = function; }
void RedirectMessage(std::FILE* stream) { messageChannel = stream; }
void RedirectError(std::FILE* stream) { errorChannel = stream; }
const char* LogFileName() { return logFile; }
