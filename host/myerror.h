// Located error, message and log reports of the shared modules.
//
// Every report is one expression: SetP records where it comes from and hands
// back the reporter, which is then called with a code (or a with-position
// flag), a printf format and its arguments:
//
//   SetP("unknown", "imglib", 402, FullError)(10, "Window out of image borders");
//
// Errors print a located line on the error channel and end the call through
// the error function a deliverable installed with CallAtError. Without one
// the call ends with the report's own message; the host process never ends.
#pragma once

#include <cstdio>

using ReporterT = void (*)(int, const char*, ...);
using ErrorFunctionT = void (*)(int);

struct ErrorPointT {
  char function[128];
  char file[128];
  int line;
};

extern ErrorPointT ErrorPoint;

ReporterT SetP(const char* function, const char* file, int line, ReporterT reporter);

void FullMessage(int withPosition, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void FullError(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void FullLogFile(int withPosition, const char* format, ...) __attribute__((format(printf, 2, 3)));

void SetupLogFile(const char* name);
void CallAtError(ErrorFunctionT function);
void RedirectMessage(std::FILE* stream);
void RedirectError(std::FILE* stream);

// The current log file name ("" when logging is off).
const char* LogFileName();
