// Matrices built from vectors, and the matrix-vector product.
#pragma once

#include "linalg/vmaux.h"

// `count` rows (or columns) from the vectors v[0 .. supplied-1]; all must
// have the length of the first. Use ConsSMatRows / ConsSMatColumns.
SMatrixT ConsSMatRowsArray(int count, const SVectorT* v, int supplied);
SMatrixT ConsSMatColumnsArray(int count, const SVectorT* v, int supplied);

// ConsSMatRows(count, v1, v2, ...): row i is vector i. Rows beyond the
// vectors given are 0.
template <class... V>
SMatrixT ConsSMatRows(int count, const SVectorT& first, const V&... rest) {
  const SVectorT list[] = {first, rest...};
  return ConsSMatRowsArray(count, list, static_cast<int>(1 + sizeof...(V)));
}

// ConsSMatColumns(count, v1, v2, ...): column i is vector i.
template <class... V>
SMatrixT ConsSMatColumns(int count, const SVectorT& first, const V&... rest) {
  const SVectorT list[] = {first, rest...};
  return ConsSMatColumnsArray(count, list, static_cast<int>(1 + sizeof...(V)));
}

// M * v; v must have as many values as M has columns.
SVectorT MulSMatVect(SMatrixT M, SVectorT v);
