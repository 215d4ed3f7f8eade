#include <cmath>
#include <cstring>

#include "host/host.h"
#include "host/myerror.h"
#include "linalg/genmat.h"
#include "linalg/vmaux.h"

namespace {

// Copies at most `limit` characters of `format` into `buffer` and
// terminates it.
void CopyFormat(char* buffer, const char* format, std::size_t limit) {
  std::size_t length = std::strlen(format);
  if (length > limit) length = limit;
  std::memcpy(buffer, format, length);
  buffer[length] = '\0';
}

}  // namespace

void PrintGenMat(GeneralMatrixT M, const char* name, const char* fmt) {
  if (!ProperGenMatQ(M)) {
    SetP("unknown", "genmat2", 40, FullError)(10, "Invalid matrix");
  }
  const int cols = M.n > 0 ? M.n : 0;
  double big = 0.0;
  bool integral = true;
  for (int i = 0; i < M.m; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double x = M.row[i][j];
      if (std::fabs(x) > big) big = std::fabs(x);
      if (x != std::round(x)) integral = false;
    }
  }
  double scale = 1.0;
  if (big <= NormalizationThreshold || (big > 0.01 && big < 1000.0)) {
    mexPrintf("%s =\n", name);
  } else {
    scale = std::pow(10.0, std::floor(std::log10(big)));
    mexPrintf("%s = %5.0e *\n", name, scale);
  }
  // Integers print as ints only unscaled in effect: scale <= 100 with every
  // element integral implies big < 1000, so every element fits an int.
  const bool asInt = (fmt == nullptr || fmt[0] == '\0') && scale <= 100.0 && integral;
  const char* format = fmt != nullptr && fmt[0] != '\0' ? fmt : asInt ? "%4i" : "%10.4f";
  char inner[128];
  char last[128];
  CopyFormat(inner, format, 126);
  CopyFormat(last, format, 125);
  std::strcat(last, "\n");
  for (int i = 0; i < M.m; ++i) {
    mexPrintf("\t");
    if (cols == 0) {
      mexPrintf("\n");
      continue;
    }
    for (int j = 0; j < cols; ++j) {
      const char* f = j + 1 < cols ? inner : last;
      if (asInt) {
        mexPrintf(f, static_cast<int>(M.row[i][j]));
      } else {
        mexPrintf(f, M.row[i][j] / scale);
      }
    }
  }
  mexPrintf("\n");
}
