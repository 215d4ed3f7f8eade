// Faults found by using the toolbox, through the deliverables over our own
// host: stale handles when grid addresses are reused, more outputs asked for
// than a function gives, the host failing to allocate an output, and the
// identifiers that every error carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/entries.h"
#include "volume/registry.h"

namespace {

using testsupport::Array;
using testsupport::Doubles;

class Faults : public testsupport::Entries {
 protected:
  // The cells a volume holds, as cubefill sees them: a fill of nothing
  // succeeds only on a live volume.
  bool Live(const mxArray* h) {
    Array none = Doubles(5, 0);
    return Call("cubefill", 1, {h, none.get()}).ok;
  }
};

// A copy of a released handle is refused even when a new volume's grid gets
// the released grid's address, which the heap prefers to hand out again.
TEST_F(Faults, StaleCopyRefusedWhenTheGridAddressComesBack) {
  for (const std::vector<double>& size :
       std::vector<std::vector<double>>{{1, 1}, {3, 4}, {480, 640}, {1, 1}, {480, 640}}) {
    for (int run = 0; run < 3; ++run) {
      Array a = MakeVolume(size[0], size[1]);
      Array d(ownhost::MakeDouble(2, 3, mxGetPr(a.get())));  // d = a + 0
      ASSERT_TRUE(Drop(a.get()));
      Array g = MakeVolume(size[0], size[1]);
      const std::vector<double> before = Elements(g.get());
      Array rep = Doubles(5, 1, {0, 0, 5, 1, 0});
      ownhost::CallResult fill = Call("cubefill", 1, {d.get(), rep.get()});
      EXPECT_FALSE(fill.ok) << size[0] << "x" << size[1] << " run " << run;
      EXPECT_EQ(fill.error, "The argument is not a disparity volume");
      EXPECT_FALSE(Drop(d.get()));
      EXPECT_EQ(Elements(g.get()), before);
      ASSERT_TRUE(Drop(g.get()));
    }
  }
}

// A call that asks for more outputs than the function gives is refused
// first, before it changes, releases or allocates anything.
TEST_F(Faults, TooManyOutputsRefusedBeforeAnythingHappens) {
  const std::vector<double> rep = {0, 0, 2, 0.5, 0, 1, 1, 3, 0.7, 0};
  Array h = MakeVolume(4, 5, rep);
  Array other = MakeVolume(4, 5, rep);
  Array R = Doubles(5, 1, {2, 2, 1, 0.5, 0});
  Array params = Doubles(1, 1, {2});
  Array image = Doubles(4, 5);
  Array mask = Doubles(1, 1, {3});
  Array size = Doubles(1, 2, {100, 100});
  Array camera = Doubles(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  Array extent = Doubles(1, 2, {10, 10});
  Array gaugeMask = Doubles(1, 2, {3, 3});
  Array range = Doubles(1, 2, {0, 2}), one = Doubles(1, 1, {1});
  Array homography = Doubles(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), warped = Doubles(1, 2, {4, 5});
  struct Case {
    const char* name;
    int nlhs;
    std::vector<const mxArray*> inputs;
    const char* error;
  };
  const Case cases[] = {
      {"cubemake", 2, {size.get()}, "Too many output parameters (at most 1)"},
      {"cubefill", 2, {h.get(), R.get()}, "Too many output parameters (at most 1)"},
      {"cubedrop", 2, {h.get()}, "Too many output parameters (at most 1)"},
      {"cubemerge", 2, {h.get(), other.get()}, "Too many output parameters (at most 1)"},
      {"cubepick", 2, {h.get(), params.get()}, "Too many output parameters (at most 1)"},
      {"cubescore", 2, {h.get(), image.get(), image.get(), mask.get()},
       "Too many output parameters (at most 1)"},
      {"cubetomap", 3, {h.get()}, "Too many output parameters (at most 2)"},
      {"mapgauge", 2,
       {image.get(), image.get(), image.get(), image.get(), image.get(), gaugeMask.get()},
       "Too many output parameters (at most 1)"},
      {"pairalign", 5, {camera.get(), camera.get(), extent.get(), extent.get(), extent.get()},
       "Too many output parameters (at most 4)"},
      {"cubesweep", 2, {h.get(), image.get(), image.get(), range.get(), mask.get(), one.get()},
       "Too many output parameters (at most 1)"},
      {"cubesgm", 3, {h.get(), image.get(), image.get(), range.get(), mask.get()},
       "Too many output parameters (at most 2)"},
      {"cubedump", 2, {h.get()}, "Too many output parameters (at most 1)"},
      {"mapsubpixel", 3, {image.get(), image.get(), image.get(), mask.get()},
       "Too many output parameters (at most 2)"},
      {"pairwarp", 2, {image.get(), homography.get(), warped.get()},
       "Too many output parameters (at most 1)"},
  };
  const std::vector<double> handle = Elements(h.get()), otherHandle = Elements(other.get());
  const int volumes = VolumeRegistryCount();
  for (const Case& c : cases) {
    ownhost::CallResult r = Call(c.name, c.nlhs, c.inputs);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.identifier, std::string("stereo:") + c.name + ":outputs");
    EXPECT_EQ(r.printed, "") << c.name;
    EXPECT_EQ(Elements(h.get()), handle) << c.name;
    EXPECT_EQ(Elements(other.get()), otherHandle) << c.name;
    EXPECT_EQ(VolumeRegistryCount(), volumes) << c.name << " made a volume";
  }
  // Both volumes are whole: a read-out shows the two hypotheses of each.
  for (const mxArray* v : {h.get(), other.get()}) {
    EXPECT_TRUE(Live(v));
    ownhost::CallResult pick = Call("cubepick", 1, {v, params.get()});
    ASSERT_TRUE(pick.ok) << pick.error;
    ownhost::CallResult maps = Call("cubetomap", 2, {v});
    ASSERT_TRUE(maps.ok) << maps.error;
    Array D(maps.outputs[0]), C(maps.outputs[1]);
    EXPECT_EQ(mxGetPr(D.get())[0], 2);
    EXPECT_EQ(mxGetPr(D.get())[5], 3);
  }
}

// When the host cannot allocate an output, the call ends with "Not enough
// memory" and the volume is as it was.
TEST_F(Faults, HostAllocationFailureIsNotEnoughMemoryWithNothingLost) {
  Array h = MakeVolume(3, 3, {0, 0, 2, 0.5, 0, 2, 2, 1, 0.25, 0});
  Array winners = Doubles(1, 1, {2});
  ASSERT_TRUE(Call("cubepick", 1, {h.get(), winners.get()}).ok);
  const std::vector<double> handle = Elements(h.get());
  for (long after : {0L, 1L}) {  // the disparity map, then the score map
    ownhost::FailArraysAfter(after);
    ownhost::CallResult r = Call("cubetomap", 2, {h.get()});
    ownhost::FailArraysAfter(-1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Not enough memory");
    EXPECT_EQ(r.identifier, "stereo:cubetomap:memory");
    EXPECT_EQ(Elements(h.get()), handle);
    EXPECT_TRUE(Live(h.get()));
  }
  ownhost::CallResult maps = Call("cubetomap", 2, {h.get()});
  ASSERT_TRUE(maps.ok) << maps.error;
  Array D(maps.outputs[0]), C(maps.outputs[1]);
  EXPECT_EQ(mxGetPr(D.get())[0], 2);
  EXPECT_EQ(mxGetPr(D.get())[8], 1);

  Array refs = Doubles(2, 3), queries = Doubles(4, 3);
  ownhost::FailArraysAfter(1);
  ownhost::CallResult near = Call("nearfind", 2, {refs.get(), queries.get()});
  ownhost::FailArraysAfter(-1);
  EXPECT_EQ(near.error, "Not enough memory");
  EXPECT_EQ(near.identifier, "stereo:nearfind:memory");
}

// Every error carries "stereo:<function>:<cause>"; the text is unchanged.
TEST_F(Faults, ErrorsCarryTheirIdentifier) {
  Array h = MakeVolume(4, 5, {0, 0, 2, 0.5, 0});
  Array small = MakeVolume(2, 2);
  Array notVolume = Doubles(2, 3);
  Array four = Doubles(4, 1), five = Doubles(5, 1, {0, 0, 1, 0.5, 0});
  Array text(ownhost::MakeArray(mxCHAR_CLASS, 1, 3));
  Array image = Doubles(4, 5), wide = Doubles(4, 6), even = Doubles(1, 1, {4});
  Array camera = Doubles(3, 4), wrongCamera = Doubles(3, 3), extent = Doubles(1, 2, {10, 10});
  Array zero = Doubles(1, 2, {0, 10}), pairs = Doubles(1, 2), points = Doubles(2, 3);
  Array gaugeMask = Doubles(1, 2, {2, 3}), params = Doubles(1, 1, {2});
  Array range = Doubles(1, 2, {0, 2}), three = Doubles(1, 1, {3}), one = Doubles(1, 1, {1});
  Array sides = Doubles(1, 2, {3, 5}), none = Doubles(0, 0), nan = Doubles(1, 1, {NAN});
  Array huge = Doubles(4, 5, {1e200, 0, 3e200, 2e200, 0, 5e199, 1e200, 0, 0, 1e200});
  auto sweep = [&](const mxArray* mask, std::vector<const mxArray*> more) {
    std::vector<const mxArray*> in = {h.get(), image.get(), image.get(), range.get(), mask,
                                      one.get()};
    in.insert(in.end(), more.begin(), more.end());
    return in;
  };
  Array directions = Doubles(1, 4, {4, 0.1, 1, 6}), longVector = Doubles(1, 6, {4, 0, 0, 4, 0, 0});
  Array identity = Doubles(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  Array sgmLong = Doubles(1, 5, {0.1, 1, 4, 0.2, 0}), sgmDirections = Doubles(1, 3, {0.1, 1, 6});
  Array negative = Doubles(1, 1, {-1});
  auto sgm = [&](const mxArray* mask, std::vector<const mxArray*> more) {
    std::vector<const mxArray*> in = {h.get(), image.get(), image.get(), range.get(), mask};
    in.insert(in.end(), more.begin(), more.end());
    return in;
  };
  const mwSize bandDims[] = {4, 6, 2};  // bands for a 4 x 6 image, not the 4 x 5 one
  Array bands(mxCreateNumericArray(3, bandDims, mxDOUBLE_CLASS, mxREAL));
  struct Case {
    const char* name;
    std::vector<const mxArray*> inputs;
    const char* error;
    const char* cause;
  };
  const Case cases[] = {
      {"cubemake", {}, "Wrong number of input parameters!", "inputs"},
      {"cubemake", {four.get()}, "Expect size of the base image (a 1x2 matrix)", "size"},
      {"cubefill", {notVolume.get(), five.get()}, "The argument is not a disparity volume",
       "volume"},
      {"cubefill", {h.get(), four.get()}, "Disparity representation is expected to have 5 rows",
       "representation"},
      {"cubefill", {h.get(), five.get(), text.get()},
       "The verbose flag must be a real numeric scalar", "verbose"},
      {"cubedrop", {notVolume.get()}, "The argument is not a disparity volume", "volume"},
      {"cubemerge", {h.get(), notVolume.get()}, "Second argument is not a disparity volume",
       "volume"},
      {"cubemerge", {h.get(), small.get()},
       "Disparity volumes have different size. (Neither of them have been destroyed.)", "size"},
      {"cubemerge", {h.get(), h.get()}, "Cannot merge a disparity volume with itself", "volume"},
      {"cubepick", {notVolume.get(), params.get()}, "Error: 10", "volume"},
      {"cubepick", {h.get(), text.get()}, "Parameters must be a real double array", "parameters"},
      {"cubepick", {h.get(), directions.get()}, "Parameter 4 (directions) must be 4 or 8",
       "parameters"},
      {"cubepick", {h.get(), longVector.get()}, "Method 4 reads at most 5 elements, [4 P1 P2 D U]",
       "parameters"},
      {"cubescore", {h.get(), image.get(), wide.get(), even.get()},
       "Images have incompatible size", "images"},
      {"cubescore", {h.get(), image.get(), image.get(), even.get()},
       "Mask size should be odd and greater than 1", "mask"},
      {"cubetomap", {}, "Wrong number of input parameters!", "inputs"},
      {"mapgauge", {image.get(), image.get(), image.get(), image.get(), image.get(),
                    gaugeMask.get()},
       "The mask size is to be odd", "mask"},
      {"pairalign", {wrongCamera.get(), camera.get(), extent.get(), extent.get(), extent.get()},
       "Wrong camera projection matrix (parameter 1)", "camera"},
      {"pairalign", {camera.get(), camera.get(), zero.get(), extent.get(), extent.get()},
       "Wrong first raw image size", "size"},
      {"pairalign", {camera.get(), camera.get(), extent.get(), extent.get(), extent.get()},
       "error code: 10", "failed"},
      {"nearfind", {pairs.get()}, "[refinds, dists] = nearfind(refset, reconset)", "inputs"},
      {"nearfind", {points.get(), pairs.get()}, "[refinds, dists] = nearfind(refset, reconset)",
       "pointsets"},
      {"cubesweep", sweep(three.get(), {one.get(), nan.get()}),
       "The scored flag must be a real numeric or logical scalar, not NaN", "scored"},
      {"cubesweep", sweep(three.get(), {one.get(), sides.get()}),
       "The scored flag must be a real numeric or logical scalar, not NaN", "scored"},
      {"cubesweep", sweep(three.get(), {none.get()}),
       "The verbose flag must be a real numeric scalar", "verbose"},
      {"cubesweep", sweep(three.get(), {sides.get()}),
       "The verbose flag must be a real numeric scalar", "verbose"},
      {"cubesweep", sweep(sides.get(), {}), "Mask size must be a real double scalar", "mask"},
      {"cubesweep", {h.get(), image.get(), image.get(), bands.get(), three.get(), one.get()},
       "Disparity bands must be an M x N x 2 real double array of integers from -32768 to 32767 or NaN",
       "band"},
      {"cubesgm", {h.get(), image.get(), image.get(), range.get()},
       "Wrong number of input parameters!", "inputs"},
      {"cubesgm", sgm(sides.get(), {}), "Mask size must be a real double scalar", "mask"},
      {"cubesgm", {h.get(), image.get(), image.get(), bands.get(), three.get()},
       "Disparity bands must be an M x N x 2 real double array of integers from -32768 to 32767 or NaN",
       "band"},
      {"cubesgm", sgm(three.get(), {text.get()}),
       "Parameters must be a real double array, [P1 P2 D U]", "parameters"},
      {"cubesgm", sgm(three.get(), {sgmLong.get()}),
       "Parameters have at most 4 elements, [P1 P2 D U]", "parameters"},
      {"cubesgm", sgm(three.get(), {negative.get()}),
       "Parameter 1 (P1) must be a number from 0 to 1e+06", "parameters"},
      {"cubesgm", sgm(three.get(), {sgmDirections.get()}),
       "Parameter 3 (directions) must be 4 or 8", "parameters"},
      {"cubesgm", sgm(three.get(), {none.get(), sides.get()}),
       "The verbose flag must be a real numeric scalar", "verbose"},
      {"cubesgm", {h.get(), huge.get(), image.get(), range.get(), three.get()},
       "Pixel values too large for the correlation sums", "magnitude"},
      {"cubescore", {h.get(), image.get(), image.get(), sides.get()},
       "Mask size must be a real double scalar", "mask"},
      {"mapsubpixel", {image.get(), image.get(), image.get(), sides.get()},
       "Mask size must be a real double scalar", "mask"},
      {"cubesweep", {h.get(), huge.get(), huge.get(), range.get(), three.get(), one.get()},
       "Pixel values too large for the correlation sums", "magnitude"},
      {"cubescore", {h.get(), image.get(), huge.get(), three.get()},
       "Pixel values too large for the correlation sums", "magnitude"},
      {"mapsubpixel", {image.get(), huge.get(), image.get(), three.get()},
       "Pixel values too large for the correlation sums", "magnitude"},
      {"pairwarp", {image.get(), identity.get(), extent.get(), camera.get(), pairs.get()},
       "Expecting a 3x3 real double camera matrix (parameter 4)", "camera"},
      {"pairwarp", {image.get(), identity.get(), extent.get(), identity.get(), image.get()},
       "Expecting a real double vector of 0 to 5 or 8 distortion coefficients (parameter 5)",
       "distortion"},
      {"pairpoints", {points.get()},
       "Expecting pairpoints(x, H) or pairpoints(x, H, K, dist), and 'inverse' last for the way back",
       "inputs"},
      {"pairpoints", {image.get(), identity.get()},
       "The points must be a 2 x P real double matrix of (row, column) positions (parameter 1)",
       "points"},
      {"pairpoints", {points.get(), image.get()},
       "Expecting a 3x3 real double homography (parameter 2)", "homography"},
      {"pairpoints", {points.get(), identity.get(), camera.get(), pairs.get()},
       "Expecting a 3x3 real double camera matrix (parameter 3)", "camera"},
      {"pairpoints", {points.get(), identity.get(), identity.get(), image.get()},
       "Expecting a real double vector of 0 to 5 or 8 distortion coefficients (parameter 4)",
       "distortion"},
      {"pairpoints", {points.get(), identity.get(), text.get()},
       "The last parameter must be 'inverse'", "option"},
      {"pairpoints", {points.get(), wrongCamera.get()},
       "The homography is singular or not finite", "homography"},
  };
  for (const Case& c : cases) {
    ownhost::CallResult r = Call(c.name, 2 - (std::string(c.name) != "nearfind"), c.inputs);
    EXPECT_FALSE(r.ok) << c.name << ": " << c.error;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.identifier, std::string("stereo:") + c.name + ":" + c.cause) << c.error;
  }
  EXPECT_TRUE(Drop(h.get()));
  EXPECT_TRUE(Drop(small.get()));
}

// A call that would take more memory than there is (here a limit of 1 MB
// through STEREO_MEMORY_LIMIT) is refused before it allocates or fills:
// "Not enough memory", stereo:NAME:memory, the volume as it was. Without
// the limit the same call succeeds.
TEST_F(Faults, CallsBeyondTheAvailableMemoryAreRefusedFirst) {
  std::vector<double> rep;
  for (int k = 0; k < 50000; ++k) {
    const double one[] = {static_cast<double>(k % 200), static_cast<double>(k / 200 % 200),
                          static_cast<double>(k % 7), 0.5, 0};
    rep.insert(rep.end(), one, one + 5);
  }
  Array h = MakeVolume(200, 200, std::vector<double>(rep.begin(), rep.begin() + 5 * 30000));
  Array fresh = MakeVolume(200, 200);
  Array R = Doubles(5, 50000, rep);
  std::vector<double> pixels(200 * 200);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<double>((i * 7919) % 251);
  Array image = Doubles(200, 200, pixels), map = Doubles(400, 400);
  Array range = Doubles(1, 2, {0, 20}), three = Doubles(1, 1, {3}), one = Doubles(1, 1, {1});
  Array size = Doubles(1, 2, {400, 400}), homography = Doubles(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  struct Case {
    const char* name;
    int nlhs;
    std::vector<const mxArray*> inputs;
  };
  const Case cases[] = {
      {"cubemake", 1, {size.get()}},
      {"cubefill", 1, {h.get(), R.get()}},
      {"cubesweep", 1, {fresh.get(), image.get(), image.get(), range.get(), three.get(), three.get()}},
      {"cubesgm", 1, {fresh.get(), image.get(), image.get(), range.get(), three.get()}},
      {"cubedump", 1, {h.get()}},
      {"pairwarp", 1, {image.get(), homography.get(), size.get()}},
      {"mapsubpixel", 2, {map.get(), map.get(), map.get(), three.get()}},
      {"mapsupport", 1, {map.get(), one.get(), one.get()}},
      {"mapcrosscheck", 1, {map.get(), map.get()}},
  };
  auto dump = [&](const mxArray* v) {
    ownhost::CallResult r = Call("cubedump", 1, {v});
    EXPECT_TRUE(r.ok) << r.error;
    Array out(r.outputs[0]);
    return std::vector<double>(mxGetPr(out.get()), mxGetPr(out.get()) + mxGetNumberOfElements(out.get()));
  };
  const std::vector<double> held = dump(h.get()), handle = Elements(h.get());
  const int volumes = VolumeRegistryCount();
  for (const Case& c : cases) {
    setenv("STEREO_MEMORY_LIMIT", "1000000", 1);
    ownhost::CallResult r = Call(c.name, c.nlhs, c.inputs);
    unsetenv("STEREO_MEMORY_LIMIT");
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, "Not enough memory") << c.name;
    EXPECT_EQ(r.identifier, std::string("stereo:") + c.name + ":memory");
    EXPECT_EQ(Elements(h.get()), handle) << c.name;
    EXPECT_EQ(dump(h.get()), held) << c.name;
    EXPECT_TRUE(dump(fresh.get()).empty()) << c.name;
    EXPECT_EQ(VolumeRegistryCount(), volumes) << c.name;
  }
  for (const Case& c : cases) {
    ownhost::CallResult r = Call(c.name, c.nlhs, c.inputs);
    EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    for (mxArray* out : r.outputs)
      if (out != nullptr && out != c.inputs[0]) {
        if (std::string(c.name) == "cubemake") {
          EXPECT_TRUE(Drop(out));
        }
        mxDestroyArray(out);
      }
  }
  EXPECT_TRUE(Drop(h.get()));
  EXPECT_TRUE(Drop(fresh.get()));
}

}  // namespace
