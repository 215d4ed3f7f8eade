// The user's interrupt during the long calls, raised through our own host
// at a chosen poll of its interrupt state: every long entry ends with
// "Interrupted" (stereo:<function>:interrupted), leaves its volume as its
// help text says (exactly as it was, or valid), and gives exactly its
// results when the interrupt never comes, at any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/entries.h"
#include "tests/support/texture.h"

namespace {

using testsupport::Array;
using testsupport::Doubles;

constexpr int kRows = 100;
constexpr int kColumns = 200;  // beyond the maps' one-thread size

// An integer-valued image and its copy shifted by `shift` columns (the
// columns uncovered get values of their own).
std::vector<double> Texture(unsigned seed) { return testsupport::Texture(seed, kRows, kColumns); }

std::vector<double> Shifted(const std::vector<double>& image, int shift) {
  std::vector<double> out = Texture(7);
  for (int c = shift; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      out[static_cast<std::size_t>(c - shift) * kRows + r] = image[static_cast<std::size_t>(c) * kRows + r];
  return out;
}

// Elements compared bit for bit, so that NaN equals NaN.
std::vector<unsigned char> Bytes(const mxArray* a) {
  const auto* p = static_cast<const unsigned char*>(mxGetData(a));
  std::size_t size = mxGetNumberOfElements(a);
  switch (mxGetClassID(a)) {
    case mxLOGICAL_CLASS: break;
    default: size *= 8;
  }
  return std::vector<unsigned char>(p, p + size);
}

class ThreadsInEnvironment {
 public:
  explicit ThreadsInEnvironment(int n) { setenv("STEREO_THREADS", std::to_string(n).c_str(), 1); }
  ~ThreadsInEnvironment() { unsetenv("STEREO_THREADS"); }
};

// What an interrupted call leaves of its volume: exactly what it found;
// some rows scored and the others as they were; a valid volume, part-way
// selected.
enum class AfterT { kUnchanged, kPartlyScored, kValid };

struct Case {
  const char* label;
  const char* name;
  int nlhs;
  AfterT after;  // of the volume, when the entry takes one
  // Makes the volume the call works on (null Array: the entry takes none).
  std::function<Array()> volume;
  std::vector<const mxArray*> rest;
};

// What one call left: its error, the volume's content and handle after it,
// and the outputs other than the handle.
struct Outcome {
  ownhost::CallResult call;
  long polls = 0;                              // of the host's interrupt state
  bool volume = false;                         // the entry took one
  std::vector<double> before, after;           // the volume as cubedump gives it
  std::vector<double> handleBefore, handleAfter;
  bool live = false;                           // the volume still usable
  std::vector<std::vector<unsigned char>> outputs;
};

class Interrupt : public testsupport::Entries {
 protected:
  void SetUp() override {
    A = Texture(1);
    B = Shifted(A, 4);
    base = Doubles(kRows, kColumns, A);
    second = Doubles(kRows, kColumns, B);
    range = Doubles(1, 2, {0, 12});
    mask = Doubles(1, 1, {5});
    k = Doubles(1, 1, {3});
    pick3 = Doubles(1, 4, {3, 10, 5, 0.9});
    pick0 = Doubles(1, 8, {0, 0, 10, 0, 0, 0, 20, 0});
    pick0Passes = Doubles(1, 8, {0, 0, 10, 0, -0.5, 0, 20, 0});  // passes over all lines
    homography = Doubles(3, 3, {1, 0, 0, 0.02, 1, 0, 0.5, -1.5, 1});
    extent = Doubles(1, 2, {kRows, kColumns});
    std::vector<double> d(A.size()), dr(A.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
      d[i] = static_cast<int>(A[i]) % 9 == 0 ? std::nan("") : 4 + static_cast<int>(A[i]) % 3;
      dr[i] = static_cast<int>(B[i]) % 7 == 0 ? std::nan("") : 4 + static_cast<int>(B[i]) % 2;
    }
    map = Doubles(kRows, kColumns, d);
    rightMap = Doubles(kRows, kColumns, dr);
    radius = Doubles(1, 1, {2});
    count = Doubles(1, 1, {3});
  }

  std::vector<double> Dump(const mxArray* h) {
    ownhost::CallResult dump = Call("cubedump", 1, {h});
    EXPECT_TRUE(dump.ok) << dump.error;
    if (!dump.ok) return {};
    Array r(dump.outputs[0]);
    return std::vector<double>(mxGetPr(r.get()), mxGetPr(r.get()) + mxGetNumberOfElements(r.get()));
  }

  // A volume of cubesweep's candidates, and one of two hypotheses per pixel
  // with values of every kind (cubefill's, unsorted).
  Array Swept() {
    Array h = MakeVolume(kRows, kColumns);
    ownhost::CallResult swept =
        Call("cubesweep", 1, {h.get(), base.get(), second.get(), range.get(), mask.get(), k.get()});
    EXPECT_TRUE(swept.ok) << swept.error;
    return h;
  }
  Array Filled() {
    std::vector<double> rep;
    for (int c = 0; c < kColumns; ++c)
      for (int r = 0; r < kRows; r += 1 + c % 2) {
        const double x = A[static_cast<std::size_t>(c) * kRows + r];
        rep.insert(rep.end(), {double(r), double(c), double(int(x) % 11), 0.25 + x / 300, double(int(x) % 4)});
        rep.insert(rep.end(), {double(r), double(c), double(int(x) % 5), 1 - x / 400, 0});
      }
    return MakeVolume(kRows, kColumns, rep);
  }

  std::vector<Case> Cases() {
    auto swept = [this] { return Swept(); };
    auto filled = [this] { return Filled(); };
    auto none = [] { return Array(); };
    return {
        {"cubesweep on a filled volume", "cubesweep", 1, AfterT::kUnchanged, filled,
         {base.get(), second.get(), range.get(), mask.get(), k.get()}},
        {"cubesweep on an empty volume", "cubesweep", 1, AfterT::kUnchanged,
         [this] { return MakeVolume(kRows, kColumns); },
         {base.get(), second.get(), range.get(), mask.get(), k.get()}},
        {"cubesgm on a filled volume", "cubesgm", 1, AfterT::kUnchanged, filled,
         {base.get(), second.get(), range.get(), mask.get()}},
        {"cubescore", "cubescore", 1, AfterT::kPartlyScored, filled, {base.get(), second.get(), mask.get()}},
        {"cubepick method 3", "cubepick", 1, AfterT::kValid, swept, {pick3.get()}},
        {"cubepick method 0", "cubepick", 1, AfterT::kValid, swept, {pick0.get()}},
        {"cubepick method 0, pass after pass", "cubepick", 1, AfterT::kValid, swept, {pick0Passes.get()}},
        {"cubetomap", "cubetomap", 2, AfterT::kUnchanged, swept, {}},
        {"pairwarp", "pairwarp", 1, AfterT::kUnchanged, none, {base.get(), homography.get(), extent.get()}},
        {"mapsupport", "mapsupport", 1, AfterT::kUnchanged, none, {map.get(), radius.get(), count.get()}},
        {"mapcrosscheck", "mapcrosscheck", 1, AfterT::kUnchanged, none, {map.get(), rightMap.get()}},
        {"mapsubpixel", "mapsubpixel", 2, AfterT::kUnchanged, none,
         {map.get(), base.get(), second.get(), mask.get()}},
    };
  }

  // One call of the case, the interrupt raised at poll `interruptAt`
  // (negative: never).
  Outcome Run(const Case& c, long interruptAt) {
    Outcome o;
    Array h = c.volume();
    std::vector<const mxArray*> inputs;
    if (h) {
      inputs.push_back(h.get());
      o.before = Dump(h.get());
      o.handleBefore = Elements(h.get());
    }
    inputs.insert(inputs.end(), c.rest.begin(), c.rest.end());
    ownhost::InterruptAfterPolls(interruptAt);
    o.call = Call(c.name, c.nlhs, inputs);
    o.polls = ownhost::InterruptPolls();
    o.volume = static_cast<bool>(h);
    if (h) o.handleAfter = Elements(h.get());
    EXPECT_EQ(ownhost::ForeignInterruptPolls(), 0) << c.label << ": a worker asked the host";
    for (mxArray* out : o.call.outputs) {
      if (out == h.get() || out == nullptr) continue;
      Array owned(out);
      o.outputs.push_back(Bytes(owned.get()));
    }
    if (h) {
      // cubedump refuses a handle whose volume is gone, and changes nothing.
      ownhost::CallResult dump = Call("cubedump", 1, {h.get()});
      o.live = dump.ok;
      if (o.live) {
        Array r(dump.outputs[0]);
        o.after.assign(mxGetPr(r.get()), mxGetPr(r.get()) + mxGetNumberOfElements(r.get()));
        EXPECT_TRUE(Drop(h.get()));
      }
    }
    return o;
  }

  // The polls an uninterrupted call makes on one thread.
  long Polls(const Case& c) {
    ThreadsInEnvironment one(1);
    Outcome o = Run(c, -1);
    EXPECT_TRUE(o.call.ok) << c.label << ": " << o.call.error;
    return o.polls;
  }

  // `done`: the same call without an interrupt.
  void ExpectInterrupted(const Case& c, const Outcome& o, const Outcome& done, const std::string& where) {
    ASSERT_FALSE(o.call.ok) << where;
    EXPECT_EQ(o.call.error, "Interrupted") << where;
    EXPECT_EQ(o.call.identifier, std::string("stereo:") + c.name + ":interrupted") << where;
    if (!o.volume) return;
    ASSERT_TRUE(o.live) << where << ": the volume is gone";
    if (c.after == AfterT::kUnchanged) {
      EXPECT_EQ(o.after, o.before) << where;
      EXPECT_EQ(o.handleAfter, o.handleBefore) << where;
      return;
    }
    if (c.after == AfterT::kPartlyScored) {
      // The same hypotheses in the same order; every value as it was or
      // as the whole call scores it.
      ASSERT_EQ(o.after.size(), o.before.size()) << where;
      ASSERT_EQ(done.after.size(), o.before.size()) << where;
      for (std::size_t i = 0; i < o.after.size(); ++i) {
        if (i % 5 == 3)
          EXPECT_TRUE(o.after[i] == o.before[i] || o.after[i] == done.after[i]) << where << " element " << i;
        else
          EXPECT_EQ(o.after[i], o.before[i]) << where << " element " << i;
      }
      return;
    }
    // Valid: every hypothesis left is one the volume held (disparity and
    // value; flags are the selection's), each at most once.
    using Key = std::tuple<double, double, double, double>;
    auto keys = [](const std::vector<double>& dump) {
      std::vector<Key> out;
      for (std::size_t i = 0; i + 4 < dump.size(); i += 5)
        out.emplace_back(dump[i], dump[i + 1], dump[i + 2], dump[i + 3]);
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<Key> before = keys(o.before), after = keys(o.after);
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end())) << where;
  }

  std::vector<double> A, B;
  Array base, second, range, mask, k, pick3, pick0, pick0Passes, homography, extent, map, rightMap, radius, count;
};

// On one thread the polls come in a fixed order: an interrupt at the first,
// a middle and the last of them ends the call; one after the last never
// comes, and the call gives what an uninterrupted one gives.
TEST_F(Interrupt, EveryPollEndsTheCallOnOneThread) {
  for (const Case& c : Cases()) {
    const long polls = Polls(c);
    ASSERT_GE(polls, 1) << c.label << " never asks the host";
    ThreadsInEnvironment one(1);
    const Outcome plain = Run(c, -1);
    for (long at : {0L, polls / 2, polls - 1}) {
      const std::string where = std::string(c.label) + ", interrupt at poll " + std::to_string(at) +
                                " of " + std::to_string(polls);
      ExpectInterrupted(c, Run(c, at), plain, where);
    }
    const Outcome late = Run(c, polls);
    ASSERT_TRUE(late.call.ok) << c.label << ": " << late.call.error;
    EXPECT_EQ(late.after, plain.after) << c.label;
    EXPECT_EQ(late.outputs, plain.outputs) << c.label;
  }
}

// With workers the caller asks the host at least twice where it asks more
// than once on one thread (before the round and after it; cubetomap asks
// once, before it begins): an interrupt at either poll ends the call the
// same way, and without one the results are those of one thread.
TEST_F(Interrupt, WorkersStopAndResultsStayTheSame) {
  std::vector<Outcome> single;
  {
    ThreadsInEnvironment one(1);
    for (const Case& c : Cases()) single.push_back(Run(c, -1));
  }
  for (int threads : {2, 5, 15}) {
    ThreadsInEnvironment n(threads);
    const std::vector<Case> cases = Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const std::string where = std::string(c.label) + " at " + std::to_string(threads) + " threads";
      for (long at : {0L, std::min(1L, single[i].polls - 1)})
        ExpectInterrupted(c, Run(c, at), single[i], where + ", poll " + std::to_string(at));
      const Outcome plain = Run(c, -1);
      ASSERT_TRUE(plain.call.ok) << where << ": " << plain.call.error;
      EXPECT_EQ(plain.after, single[i].after) << where;
      EXPECT_EQ(plain.outputs, single[i].outputs) << where;
    }
  }
}

// An interrupted cubepick leaves a volume that the next call selects.
TEST_F(Interrupt, APickAfterAnInterruptedOneCompletes) {
  ThreadsInEnvironment one(1);
  for (const mxArray* params : {pick3.get(), pick0.get(), pick0Passes.get()}) {
    Array h = Swept();
    ownhost::InterruptAfterPolls(2);
    ASSERT_FALSE(Call("cubepick", 1, {h.get(), params}).ok);
    ownhost::CallResult again = Call("cubepick", 1, {h.get(), params});
    EXPECT_TRUE(again.ok) << again.error;
    ownhost::CallResult maps = Call("cubetomap", 1, {h.get()});
    ASSERT_TRUE(maps.ok) << maps.error;
    Array d(maps.outputs[0]);
  }
}

}  // namespace
