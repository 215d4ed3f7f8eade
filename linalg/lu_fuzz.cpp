// Fuzzes Crout's LU decomposition and its users on arbitrary n x n matrices
// (n = 1 .. 8) with zero, NaN and infinite rows and any bit pattern. A call
// either returns or ends with a code-10 report (host::CallError); it reports
// exactly when a row has no element of nonzero magnitude. Finite results
// are checked against the input: the decomposition reproduces the permuted
// matrix within the rounding bound, the general decomposition and one column
// of the inverse agree with the in-place routines, a solve leaves the other
// columns of its right-hand side alone. The sanitizers catch the rest,
// including storage left behind on a report.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/fail.h"
#include "host/myerror.h"
#include "host/own/fuzz_harness.h"
#include "host/own/fuzz_input.h"
#include "linalg/genmat.h"

namespace {

int lastCode = -1;
std::FILE* messages = nullptr;

void RecordCode(int code) {
  lastCode = code;
  host::Failf("error code: %i", code);
}

using ownhost::Require;

bool Same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

long MessagesSoFar() {
  std::fflush(messages);
  return std::ftell(messages);
}

struct Input {
  int n = 0;
  std::vector<double> a;  // row-major n x n
  bool singular = false;  // a row without an element of nonzero magnitude
  bool tame = true;       // every element finite and far from overflow
};

double Element(ownhost::FuzzInput& in) { return in.Byte() < 224 ? in.Number() : in.Raw(); }

Input MakeInput(ownhost::FuzzInput& in) {
  Input x;
  x.n = 1 + in.Byte() % 8;
  const int n = x.n;
  x.a.assign(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) {
    double* row = &x.a[static_cast<std::size_t>(i * n)];
    const std::uint8_t mode = in.Byte();
    for (int j = 0; j < n; ++j) {
      if (mode < 12) {
        row[j] = 0.0;
      } else if (mode < 18) {
        row[j] = std::nan("");
      } else if (mode < 24) {
        row[j] = j % 2 ? -0.0 : std::nan("");
      } else if (mode < 40 && i > 0) {
        row[j] = x.a[static_cast<std::size_t>(j)] * (mode - 31);  // a multiple of row 0
      } else {
        row[j] = Element(in);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    bool live = false;
    for (int j = 0; j < n; ++j) {
      const double v = x.a[static_cast<std::size_t>(i * n + j)];
      if (std::fabs(v) > 0.0) live = true;
      if (!(std::fabs(v) <= 1e150)) x.tame = false;
    }
    if (!live) x.singular = true;
  }
  return x;
}

GeneralMatrixT Matrix(const Input& x) {
  GeneralMatrixT M = AllocGenMat(x.n, x.n);
  for (int i = 0; i < x.n; ++i)
    std::memcpy(M.row[i], &x.a[static_cast<std::size_t>(i * x.n)], x.n * sizeof(double));
  return M;
}

// Runs fn; true when it returned, false when it ended with a report of code 10.
template <class F>
bool Returns(F fn) {
  lastCode = -1;
  try {
    fn();
    return true;
  } catch (const host::CallError&) {
    Require(lastCode == 10);
    return false;
  }
}

// LU_DecompB in place on a copy; checks pivots, parity and |PA - LU|.
void CheckDecomposition(const Input& x, std::vector<double>* lu, std::vector<int>* pivots) {
  const int n = x.n;
  *lu = x.a;
  std::vector<double*> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rows[i] = &(*lu)[static_cast<std::size_t>(i * n)];
  std::vector<double> vv(static_cast<std::size_t>(n));
  pivots->assign(static_cast<std::size_t>(n), -1);
  int parity = 0;
  const bool returned = Returns([&] { parity = LU_DecompB(rows.data(), vv.data(), n, pivots->data()); });
  Require(returned == !x.singular);
  if (!returned) return;
  int swaps = 0;
  for (int j = 0; j < n; ++j) {
    Require((*pivots)[j] >= j && (*pivots)[j] < n);
    if ((*pivots)[j] != j) ++swaps;
  }
  Require(parity == (swaps % 2 ? -1 : 1));
  if (!x.tame) return;
  for (double v : *lu)
    if (!std::isfinite(v)) return;
  std::vector<double> pa = x.a;
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) std::swap(pa[j * n + k], pa[(*pivots)[j] * n + k]);
  const auto L = [&](int i, int k) { return k == i ? 1.0 : k < i ? (*lu)[i * n + k] : 0.0; };
  const auto U = [&](int k, int j) { return k <= j ? (*lu)[k * n + j] : 0.0; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0.0, scale = 0.0;
      for (int k = 0; k < n; ++k) {
        sum += L(i, k) * U(k, j);
        scale += std::fabs(L(i, k)) * std::fabs(U(k, j));
      }
      if (!std::isfinite(scale)) return;
      // The rounding bound of the elimination; a zero pivot stands in as 1e-20.
      Require(std::fabs(sum - pa[i * n + j]) <= 1e-12 * scale + 1e-19);
    }
}

void CheckGeneralDecomposition(const Input& x, const std::vector<double>& lu, std::uint8_t mode) {
  const int n = x.n;
  GeneralMatrixT A = Matrix(x);
  GeneralMatrixT L = AllocGenMat(1 + mode % 3, 2);
  GeneralMatrixT U{nullptr, 0, 0, GenMatMagic};
  const long before = MessagesSoFar();
  bool returned;
  switch (mode % 5) {
    case 0:  // U designates A
      U = A;
      returned = Returns([&] { LU_DecompGen(&L, &U, A); });
      A = U;
      break;
    case 1:  // L designates A
      FreeGenMat(&L);
      L = A;
      U = AllocGenMat(n, n);
      returned = Returns([&] { LU_DecompGen(&L, &U, A); });
      A = L;
      break;
    case 2:  // the same matrix twice
      returned = Returns([&] { LU_DecompGen(&L, &L, A); });
      Require(!returned);
      break;
    case 3:
      returned = Returns([&] { LU_DecompGen(nullptr, &L, A); });
      Require(!returned);
      break;
    default:
      U = AllocGenMat(n, 1);
      returned = Returns([&] { LU_DecompGen(&L, &U, A); });
      break;
  }
  if (mode % 5 < 2 || mode % 5 == 4) {
    Require(returned == !x.singular);
    if (returned) {
      Require(L.m == n && L.n == n && U.m == n && U.n == n && L.row != U.row);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          Require(Same(L.row[i][j], i > j ? lu[i * n + j] : i == j ? 1.0 : 0.0));
          Require(Same(U.row[i][j], i <= j ? lu[i * n + j] : 0.0));
        }
    }
    // A target of another shape is released and replaced without a warning.
    Require(MessagesSoFar() == before);
  }
  if (mode % 5 == 0) {
    FreeGenMat(&L);
    FreeGenMat(&A);
  } else if (mode % 5 == 1) {
    FreeGenMat(&A);
    FreeGenMat(&U);
  } else {
    FreeGenMat(&A);
    FreeGenMat(&L);
    if (U.row != nullptr) FreeGenMat(&U);
  }
}

void CheckInverse(const Input& x, ownhost::FuzzInput& in) {
  const int n = x.n;
  const std::uint8_t mode = in.Byte();
  GeneralMatrixT A = Matrix(x);
  GeneralMatrixT Y{nullptr, 0, 0, 0.0};
  GeneralMatrixT R{nullptr, 0, 0, 0.0};
  const long before = MessagesSoFar();
  bool returned;
  if (mode % 3 == 0) {
    returned = Returns([&] { R = InverseGenMat(nullptr, A); });
  } else if (mode % 3 == 1) {
    Y = AllocGenMat(1 + in.Byte() % 9, 1 + in.Byte() % 9);
    returned = Returns([&] { R = InverseGenMat(&Y, A); });
    Require(Y.m == n && Y.n == n);  // reshaped before the decomposition
    if (returned) Require(R.row == Y.row);
  } else {
    returned = Returns([&] { R = InverseGenMat(&A, A); });  // in place
    if (returned) Require(R.row == A.row);
  }
  Require(returned == !x.singular);
  Require(MessagesSoFar() == before);

  // One column of the inverse is the same column of the whole inverse.
  const unsigned k = in.Byte() % (n + 1);
  GeneralMatrixT source = Matrix(x);
  GeneralMatrixT C{nullptr, 0, 0, 0.0};
  const bool column = Returns([&] { C = InversedGenMatColumn(nullptr, source, k); });
  Require(column == (!x.singular && k < unsigned(n)));
  if (column) {
    Require(C.m == n && C.n == 1);
    if (returned)
      for (int i = 0; i < n; ++i) Require(Same(C.row[i][0], R.row[i][k]));
    FreeGenMat(&C);
  }
  FreeGenMat(&source);

  if (mode % 3 == 0) {
    if (returned) FreeGenMat(&R);
    FreeGenMat(&A);
  } else if (mode % 3 == 1) {
    FreeGenMat(&Y);
    FreeGenMat(&A);
  } else {
    FreeGenMat(&A);
  }
}

void CheckSolve(const Input& x, ownhost::FuzzInput& in) {
  const int n = x.n;
  const std::uint8_t mode = in.Byte();
  const int rows = mode >= 240 ? 1 + n : n;  // mostly compatible
  const int cols = in.Byte() % 3;
  GeneralMatrixT A = Matrix(x);
  GeneralMatrixT B = AllocGenMat(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) B.row[i][j] = Element(in);
  GeneralMatrixT B0 = CopyGenMat(nullptr, B);
  GeneralMatrixT X{nullptr, 0, 0, 0.0};
  GeneralMatrixT R{nullptr, 0, 0, 0.0};
  const long before = MessagesSoFar();
  bool returned;
  const int target = mode % 4;
  if (target == 0) {
    returned = Returns([&] { R = SolveLinSystem(nullptr, A, B); });
  } else if (target == 1) {
    X = AllocGenMat(1 + in.Byte() % 9, 1 + in.Byte() % 9);
    returned = Returns([&] { R = SolveLinSystem(&X, A, B); });
  } else if (target == 2) {
    returned = Returns([&] { R = SolveLinSystem(&B, A, B); });  // in place of B
  } else {
    returned = Returns([&] { R = SolveLinSystem(&A, A, B); });  // in place of A
  }
  Require(returned == (!x.singular && rows == n));
  if (returned) {
    Require(R.m == rows && R.n == cols);
    for (int i = 0; i < rows; ++i)
      for (int j = 1; j < cols; ++j) Require(Same(R.row[i][j], B0.row[i][j]));
    if (target == 1) Require(R.row == X.row);
    if (target == 2) Require(R.row == B.row);
    if (target == 3) Require(R.row == A.row);
  }
  Require(MessagesSoFar() == before);
  if (returned && target == 0) FreeGenMat(&R);
  if (X.row != nullptr) FreeGenMat(&X);
  FreeGenMat(&A);
  FreeGenMat(&B);
  FreeGenMat(&B0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RedirectError(std::fopen("/dev/null", "w"));
  messages = std::tmpfile();
  Require(messages != nullptr);
  RedirectMessage(messages);
  CallAtError(RecordCode);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::fflush(messages);
  std::rewind(messages);
  Require(ftruncate(fileno(messages), 0) == 0);
  ownhost::FuzzInput in(data, size);
  const Input x = MakeInput(in);
  std::vector<double> lu;
  std::vector<int> pivots;
  CheckDecomposition(x, &lu, &pivots);
  CheckGeneralDecomposition(x, lu, in.Byte());
  CheckInverse(x, in);
  CheckSolve(x, in);
  return 0;
}
