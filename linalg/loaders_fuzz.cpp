// Fuzzes the 3x4 and 3x3 text-file loaders with arbitrary file contents. A
// load either returns a matrix of its shape or ends with a code-2 report
// (host::CallError); either way it leaves no file open.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/fail.h"
#include "host/myerror.h"
#include "host/own/fuzz_harness.h"
#include "linalg/mat3x3.h"
#include "linalg/mat3x4.h"

namespace {

int lastCode = -1;

void RecordCode(int code) {
  lastCode = code;
  host::Failf("error code: %i", code);
}

using ownhost::Require;

std::string& FilePath() {
  static std::string path;
  return path;
}

// Entries of /proc/self/fd; the listing's own descriptor counts every time.
int OpenFiles() {
  DIR* dir = opendir("/proc/self/fd");
  Require(dir != nullptr);
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

// Loads through `load`; true when it returned, false when it reported.
template <class Load>
bool Loads(Load load, SMatrixT* out) {
  const int before = OpenFiles();
  lastCode = -1;
  bool returned = false;
  try {
    *out = load(FilePath().c_str());
    returned = true;
  } catch (const host::CallError&) {
    Require(lastCode == 2);
  }
  Require(OpenFiles() == before);
  return returned;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/loaders_fuzz_XXXXXX";
  const int fd = mkstemp(name);
  Require(fd >= 0);
  close(fd);
  FilePath() = name;
  std::atexit([] { std::remove(FilePath().c_str()); });
  // The located report lines are not what is checked here.
  RedirectError(std::fopen("/dev/null", "w"));
  CallAtError(RecordCode);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(FilePath().c_str(), "wb");
  Require(f != nullptr);
  if (size > 0) Require(std::fwrite(data, 1, size, f) == size);
  Require(std::fclose(f) == 0);

  SMatrixT M;
  if (Loads(Load3x4Mat, &M)) Require(M.format == 8);
  if (Loads(Load3x3Mat, &M)) Require(M.format == 6);

  // A file that cannot be opened is a report as well.
  if (size == 0) {
    const std::string kept = FilePath();
    FilePath() = kept + ".missing";
    Require(!Loads(Load3x4Mat, &M) && !Loads(Load3x3Mat, &M));
    FilePath() = kept;
  }
  return 0;
}
