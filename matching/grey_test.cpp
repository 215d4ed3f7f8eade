// greyplanes, as a module over our own host: the planes' layout, every
// class (rounded unless floating), and its argument errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/own/module.h"
#include "matching/grey.h"

namespace {

using ownhost::Array;

class GreyPlanes : public ::testing::Test {
 protected:
  ownhost::Module module{OWN_MODULE_DIR, "greyplanes"};
};

// Plane k of pixel (r, c) holds Value(r, c, k): every pixel and plane
// differ, within the range of every class (negative ones for the signed).
template <class T>
double Value(int r, int c, int k) {
  const double shift = static_cast<T>(-1) < static_cast<T>(0) ? -40.0 : 0.0;
  return 3.0 * r + 5.0 * c + 11.0 * k + 0.375 * ((r + c) % 3) + shift;
}

template <class T>
void Check(ownhost::Module* module, mxClassID cls, bool whole) {
  const int rows = 7, columns = 5;
  Array image(ownhost::MakeArray3(cls, rows, columns, 3));
  T* data = static_cast<T*>(mxGetData(image.get()));
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r)
        data[r + c * rows + k * rows * columns] = static_cast<T>(Value<T>(r, c, k));
  const ownhost::CallResult got = module->Call(1, {image.get()});
  ASSERT_TRUE(got.ok) << got.error;
  Array grey(got.outputs[0]);
  ASSERT_EQ(mxGetClassID(grey.get()), mxDOUBLE_CLASS);
  ASSERT_EQ(mxGetM(grey.get()), 7u);
  ASSERT_EQ(mxGetN(grey.get()), 5u);
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r) {
      // As M-code: each plane widened, the products added left to right.
      const double red = static_cast<double>(static_cast<T>(Value<T>(r, c, 0)));
      const double green = static_cast<double>(static_cast<T>(Value<T>(r, c, 1)));
      const double blue = static_cast<double>(static_cast<T>(Value<T>(r, c, 2)));
      double want = 0.2989 * red + 0.5870 * green;
      want += 0.1140 * blue;
      if (whole) want = std::round(want);
      const double at = mxGetPr(grey.get())[r + c * rows];
      EXPECT_EQ(std::memcmp(&at, &want, sizeof want), 0) << cls << " " << r << " " << c;
    }
}

TEST_F(GreyPlanes, EveryClassRoundedUnlessFloating) {
  Check<double>(&module, mxDOUBLE_CLASS, false);
  Check<float>(&module, mxSINGLE_CLASS, false);
  Check<std::uint8_t>(&module, mxUINT8_CLASS, true);
  Check<std::int8_t>(&module, mxINT8_CLASS, true);
  Check<std::uint16_t>(&module, mxUINT16_CLASS, true);
  Check<std::int16_t>(&module, mxINT16_CLASS, true);
  Check<std::uint32_t>(&module, mxUINT32_CLASS, true);
  Check<std::int32_t>(&module, mxINT32_CLASS, true);
  Check<std::uint64_t>(&module, mxUINT64_CLASS, true);
  Check<std::int64_t>(&module, mxINT64_CLASS, true);
}

TEST_F(GreyPlanes, LogicalPlanesAndHalvesAwayFromZero) {
  Array image(ownhost::MakeArray3(mxLOGICAL_CLASS, 1, 2, 3));
  bool* b = static_cast<bool*>(mxGetData(image.get()));
  b[0] = b[2] = true;  // pixel 1: R and G; pixel 2: none
  ownhost::CallResult r = module.Call(1, {image.get()});
  ASSERT_TRUE(r.ok) << r.error;
  Array grey(r.outputs[0]);
  EXPECT_EQ(mxGetPr(grey.get())[0], 1.0);  // 0.8859 rounded
  EXPECT_EQ(mxGetPr(grey.get())[1], 0.0);
  // Negative sums of a signed class round half away from zero.
  std::vector<double> got(1);
  const std::int8_t planes[3] = {-5, -5, -5};  // -4.9995 (not a half): -5
  GreyOfPlanes(planes, 1, 1, true, got.data(), 1);
  EXPECT_EQ(got[0], -5.0);
}

TEST_F(GreyPlanes, ArgumentErrors) {
  Array grey2d(ownhost::MakeDouble(4, 5)), two(ownhost::MakeArray3(mxDOUBLE_CLASS, 4, 5, 2));
  Array complex(ownhost::MakeArray(mxDOUBLE_CLASS, 4, 5, true));
  Array text(ownhost::MakeArray3(mxCHAR_CLASS, 4, 5, 3)), ok(ownhost::MakeArray3(mxUINT8_CLASS, 4, 5, 3));
  const struct {
    int nlhs;
    std::vector<const mxArray*> in;
    const char* identifier;
  } cases[] = {
      {1, {}, "stereo:greyplanes:nargin"},
      {1, {ok.get(), ok.get()}, "stereo:greyplanes:nargin"},
      {1, {grey2d.get()}, "stereo:greyplanes:image"},
      {1, {two.get()}, "stereo:greyplanes:image"},
      {1, {complex.get()}, "stereo:greyplanes:image"},
      {1, {text.get()}, "stereo:greyplanes:image"},
      {2, {ok.get()}, "stereo:greyplanes:outputs"},
  };
  for (const auto& k : cases) {
    const ownhost::CallResult r = module.Call(k.nlhs, k.in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.identifier, k.identifier) << r.error;
  }
}

}  // namespace
