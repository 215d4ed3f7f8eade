// Test support: the deliverables built over our own host, loaded once per
// test, and the few builders their tests share (matrices, volumes made and
// filled through the entries, the grid a handle names).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/own/mex.h"
#include "host/own/module.h"
#include "volume/volume.h"

namespace testsupport {

using ownhost::Array;

// An m x n double matrix of the given elements (column-major; missing ones 0).
inline Array Doubles(std::size_t m, std::size_t n, std::vector<double> columnMajor = {}) {
  columnMajor.resize(m * n);
  return Array(ownhost::MakeDouble(m, n, columnMajor.data()));
}

// A rows x columns double matrix of value(r, c).
template <class Fn>
Array DoublesOf(int rows, int columns, Fn&& value) {
  Array a(mxCreateDoubleMatrix(rows, columns, mxREAL));
  double* p = mxGetPr(a.get());
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) p[r + c * rows] = value(r, c);
  return a;
}

// Fixture: calls the deliverables by name, as a host does.
class Entries : public ::testing::Test {
 protected:
  const ownhost::Module& Module(const std::string& name) {
    std::unique_ptr<ownhost::Module>& m = modules_[name];
    if (!m) m = std::make_unique<ownhost::Module>(OWN_MODULE_DIR, name);
    return *m;
  }

  ownhost::CallResult Call(const std::string& name, int nlhs,
                           const std::vector<const mxArray*>& inputs) {
    return Module(name).Call(nlhs, inputs);
  }

  // A volume of rows x cols made by cubemake and filled by cubefill with the
  // columns of a 5-row representation (row, column, disparity, value, flags).
  Array MakeVolume(double rows, double cols, const std::vector<double>& rep = {}) {
    Array size = Doubles(1, 2, {rows, cols});
    ownhost::CallResult made = Call("cubemake", 1, {size.get()});
    EXPECT_TRUE(made.ok) << made.error;
    if (!made.ok) return Array();
    Array h(made.outputs[0]);
    if (!rep.empty()) Fill(h.get(), rep);
    return h;
  }

  // Adds the columns of a 5-row representation through cubefill.
  void Fill(const mxArray* h, const std::vector<double>& rep) {
    Array r = Doubles(5, rep.size() / 5, rep);
    ownhost::CallResult filled = Call("cubefill", 1, {h, r.get()});
    EXPECT_TRUE(filled.ok) << filled.error;
  }

  // Releases a volume through cubedrop; false when it is refused.
  bool Drop(const mxArray* h) { return Call("cubedrop", 1, {h}).ok; }

  // The grid of the volume a handle names, as the deliverables stored it.
  static ListNodeT** GridOf(const mxArray* h) { return StoredVolume(h).grid; }

  // The six elements of a handle.
  static std::vector<double> Elements(const mxArray* h) {
    return std::vector<double>(mxGetPr(h), mxGetPr(h) + 6);
  }

 private:
  std::map<std::string, std::unique_ptr<ownhost::Module>> modules_;
};

}  // namespace testsupport
