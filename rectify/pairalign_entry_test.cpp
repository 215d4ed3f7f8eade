// The pairalign entry over our own host: output slots, error texts, and
// inputs that must not be read as doubles.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/own/module.h"
#include "tests/support/entries.h"

namespace {

using ownhost::Array;

using testsupport::Doubles;

class PairalignEntry : public testsupport::Entries {
 protected:
  const ownhost::Module& module = Module("pairalign");
  // Two cameras [I | -c] with centres (-0.5, 0.1, -6) and (0.5, 0.2, -6).
  Array P1 = Doubles(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, -0.1, 6});
  Array P2 = Doubles(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, -0.5, -0.2, 6});
  Array size = Doubles(1, 2, {640, 480});

  ownhost::CallResult Call(int nlhs, const mxArray* p1, const mxArray* p2) {
    return module.Call(nlhs, {p1, p2, size.get(), size.get(), size.get()});
  }
};

TEST_F(PairalignEntry, FillsTheSlotsTheHostProvides) {
  const int expected[][2] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}};
  for (const auto& e : expected) {
    ownhost::CallResult r = Call(e[0], P1.get(), P2.get());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), std::size_t(e[1]));
    for (std::size_t k = 0; k < r.outputs.size(); ++k) {
      ASSERT_NE(r.outputs[k], nullptr);
      EXPECT_EQ(mxGetM(r.outputs[k]), 3u);
      EXPECT_EQ(mxGetN(r.outputs[k]), k < 2 ? 3u : 4u);
      EXPECT_EQ(mxGetPr(r.outputs[k])[k < 2 ? 8 : 11] != 0.0, true);
      mxDestroyArray(r.outputs[k]);
    }
  }
}

TEST_F(PairalignEntry, ComputationErrorsEndWithTheirCode) {
  // Both centres on the z axis through the world origin.
  Array Q1 = Doubles(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5});
  Array Q2 = Doubles(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10});
  ownhost::CallResult r = Call(4, Q1.get(), Q2.get());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "error code: 10");
  EXPECT_TRUE(r.outputs.empty());
}

TEST_F(PairalignEntry, NonDoubleInputsAreRefusedBeforeBeingRead) {
  Array wide(ownhost::MakeArray(mxINT8_CLASS, 3, 4));
  ownhost::CallResult r = Call(1, wide.get(), P2.get());
  EXPECT_EQ(r.error, "Camera projection matrix must be a real double matrix (parameter 1)");
  Array half(ownhost::MakeArray(mxSINGLE_CLASS, 1, 2));
  r = module.Call(1, {P1.get(), P2.get(), size.get(), size.get(), half.get()});
  EXPECT_EQ(r.error, "Expecting a 1x2 real double matrix (parameter 5)");
  Array complex(ownhost::MakeArray(mxDOUBLE_CLASS, 2, 1, true));
  r = module.Call(1, {P1.get(), P2.get(), complex.get(), size.get(), size.get()});
  EXPECT_EQ(r.error, "Expecting a 1x2 real double matrix (parameter 3)");
  Array cube(ownhost::MakeArray3(mxDOUBLE_CLASS, 3, 2, 2));
  r = Call(1, P1.get(), cube.get());
  EXPECT_EQ(r.error, "Camera projection matrix must be a real double matrix (parameter 2)");
}

}  // namespace
