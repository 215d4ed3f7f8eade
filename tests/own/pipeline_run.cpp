// A whole matching run and a geometry run through the deliverables built
// over our own host, as a host process would make them. It checks what came
// out and exits non-zero on any failure; run under valgrind (main build) or
// with AddressSanitizer (sanitizer build) it also shows that no call leaks
// or touches memory it does not own.
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/own/mex.h"
#include "host/own/module.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

ownhost::CallResult Run(const char* name, int nlhs, const std::vector<const mxArray*>& in) {
  // Loaded once and kept, as a host keeps the modules it has called.
  // Not testsupport::Entries: that is a GoogleTest fixture, and this is a plain program.
  static std::map<std::string, std::unique_ptr<ownhost::Module>> loaded;
  ownhost::CallResult r;
  try {
    std::unique_ptr<ownhost::Module>& module = loaded[name];
    if (!module) module = std::make_unique<ownhost::Module>(OWN_MODULE_DIR, name);
    r = module->Call(nlhs, in);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  Check(r.ok, std::string(name) + ": " + r.error);
  ownhost::TakeOutput();
  ownhost::EndCall();
  return r;
}

void MatchingRun() {
  constexpr int rows = 40, cols = 60, shift = 4, mask = 5;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> texture(0.0, 255.0);
  std::vector<double> wide(rows * (cols + 2 * shift));
  for (double& x : wide) x = texture(random);
  // base(r, c) = second(r, c - shift): the second image is the texture
  // seen `shift` columns further left.
  std::vector<double> base(rows * cols), second(rows * cols);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      base[c * rows + r] = wide[(c + shift) * rows + r];
      second[c * rows + r] = wide[(c + 2 * shift) * rows + r];
    }
  // Three hypotheses per pixel: the true one and two wrong ones.
  std::vector<double> rep;
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r)
      for (int d : {shift - 3, shift, shift + 5}) rep.insert(rep.end(), {double(r), double(c), double(d), 1.0, 0.0});
  const double size[2] = {rows, cols};
  mxArray* sizeArg = ownhost::MakeDouble(1, 2, size);
  ownhost::CallResult made = Run("cubemake", 1, {sizeArg});
  if (!made.ok) return;
  mxArray* h = made.outputs[0];
  mxArray* repArg = ownhost::MakeDouble(5, rep.size() / 5, rep.data());
  mxArray* baseArg = ownhost::MakeDouble(rows, cols, base.data());
  mxArray* secondArg = ownhost::MakeDouble(rows, cols, second.data());
  mxArray* maskArg = ownhost::MakeScalar(mask);
  mxArray* none = ownhost::MakeDouble(0, 0);
  mxArray* verbose = ownhost::MakeScalar(1);
  Run("cubefill", 1, {h, repArg, verbose});
  Run("cubescore", 1, {h, baseArg, secondArg, maskArg});
  // A second volume merged in, then the default selection.
  ownhost::CallResult other = Run("cubemake", 1, {sizeArg});
  if (other.ok) {
    // Equal hypotheses merge into their mean, (rho + 1) / 2: the order of
    // the values within a pixel stays.
    Run("cubefill", 1, {other.outputs[0], repArg});
    Run("cubemerge", 1, {h, other.outputs[0]});
    mxDestroyArray(other.outputs[0]);
  }
  Run("cubepick", 1, {h, none, verbose});
  ownhost::CallResult maps = Run("cubetomap", 2, {h, verbose});
  if (maps.ok) {
    const double* d = mxGetPr(maps.outputs[0]);
    int right = 0, inner = 0;
    for (int c = 10; c < cols - 10; ++c)
      for (int r = 3; r < rows - 3; ++r, ++inner) right += d[c * rows + r] == shift;
    Check(right == inner, "the shift is recovered away from the borders");
    for (mxArray* out : maps.outputs) mxDestroyArray(out);
  }
  for (mxArray* a : {sizeArg, repArg, baseArg, secondArg, maskArg, none, verbose, h})
    mxDestroyArray(a);
}

void GeometryRun() {
  // Two cameras K [I | -C] with the same intrinsics, centres C1 and C2 a
  // baseline apart along x, off the world origin.
  const double K[9] = {500, 0, 0, 0, 500, 0, 320, 240, 1};  // column-major
  const double C1[3] = {1.0, 2.0, -5.0}, C2[3] = {1.2, 2.0, -5.0};
  double P1[12] = {}, P2[12] = {};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) P1[j * 3 + i] = P2[j * 3 + i] = K[j * 3 + i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      P1[9 + i] -= K[j * 3 + i] * C1[j];
      P2[9 + i] -= K[j * 3 + i] * C2[j];
    }
  mxArray* p1 = ownhost::MakeDouble(3, 4, P1);
  mxArray* p2 = ownhost::MakeDouble(3, 4, P2);
  const double vga[2] = {480, 640};
  mxArray* s = ownhost::MakeDouble(1, 2, vga);
  ownhost::CallResult rect = Run("pairalign", 4, {p1, p2, s, s, s});
  for (mxArray* out : rect.outputs)
    if (out) mxDestroyArray(out);

  constexpr int n = 200;
  std::mt19937 random(3);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> ref(3 * n), rec(3 * n);
  for (double& x : ref) x = g(random);
  for (double& x : rec) x = g(random);
  mxArray* a = ownhost::MakeDouble(n, 3, ref.data());
  mxArray* b = ownhost::MakeDouble(n, 3, rec.data());
  ownhost::CallResult near = Run("nearfind", 2, {a, b});
  for (mxArray* out : near.outputs)
    if (out) mxDestroyArray(out);

  constexpr int m = 20;
  std::vector<double> img(m * m), img4(m * m), img2(m * m), disp(m * m, 1.0);
  for (int i = 0; i < m * m; ++i) {
    img[i] = g(random);
    img4[i] = g(random);
    img2[i] = 2 * img4[i] + 5;
  }
  mxArray* i1 = ownhost::MakeDouble(m, m, img.data());
  mxArray* i2 = ownhost::MakeDouble(m, m, img2.data());
  mxArray* i4 = ownhost::MakeDouble(m, m, img4.data());
  mxArray* dm = ownhost::MakeDouble(m, m, disp.data());
  const double maskSize[2] = {3, 5};
  mxArray* mk = ownhost::MakeDouble(1, 2, maskSize);
  ownhost::CallResult fit = Run("mapgauge", 1, {i1, i2, i1, i4, dm, mk});
  if (fit.ok) {
    const double* r = mxGetPr(fit.outputs[0]);
    Check(std::fabs(r[10 * m + 10] - 2.0) < 1e-6, "mapgauge fits I2 = 2 I4 + 5");
    mxDestroyArray(fit.outputs[0]);
  }
  for (mxArray* x : {p1, p2, s, a, b, i1, i2, i4, dm, mk}) mxDestroyArray(x);
}

}  // namespace

int main() {
  MatchingRun();
  GeometryRun();
  std::printf("%s\n", failures == 0 ? "pipeline run: all calls succeeded" : "pipeline run: FAILED");
  return failures == 0 ? 0 : 1;
}
