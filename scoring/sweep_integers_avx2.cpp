// The sweep's integer lanes (sweep_kernels.h), built with -mavx2 -mfma: a
// unit whose pixels are small multiples of a power of two swept in exact
// 32-bit integer sums, eight columns to a register, with a
// single-precision quotient and the bound below. Without AVX2 at build
// time, none.
#include "scoring/sweep_kernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "scoring/score.h"

namespace sweepkernel {

namespace {

// Pixels that are multiples of 2^-e (0 <= e <= 4), 0 to V with n V <= 2^16,
// are swept times 2^e in exact 32-bit sums; the bound: |s - q 2^-19| < 2^-18,
// so two q more than 4 apart order their s alike (see doc/numerics.md,
// section "The integer lanes", also for the keys q 2^11 + (d - dmin)).
constexpr int kKeyBits = 11;
static_assert(kIntegerRange == 1 << kKeyBits, "the keys' low bits hold the disparities");
constexpr float kKeyUnit = 0x1p19f;  // q in units of 2^-19
constexpr int kKeyTolerance = 4;
constexpr std::int32_t kKeyNone = INT_MIN;      // below every key and kKeyEmpty
constexpr std::int32_t kKeyEmpty = -(3 << 29);  // a free slot, below every key
constexpr long long kIntegerReach = 1LL << 16;  // n V at most this

// Whether every value of `count` doubles is a whole multiple of 1/16 in
// 0 .. 2^27; the OR and the largest of them times 16 accumulate in bits
// and most.
bool SixteenthsAvx2(const double* v, int count, std::uint32_t* bits, std::int32_t* most) {
  const __m256d sixteen = _mm256_set1_pd(16.0), top = _mm256_set1_pd(0x1p27),
                zero = _mm256_setzero_pd();
  __m256d bad = zero;
  __m128i orv = _mm_setzero_si128(), maxv = _mm_setzero_si128();
  int x = 0;
  for (; x + 3 < count; x += 4) {
    const __m256d s = _mm256_mul_pd(_mm256_loadu_pd(v + x), sixteen);
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(s, _mm256_floor_pd(s), _CMP_NEQ_UQ));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(s, zero, _CMP_LT_OQ));
    bad = _mm256_or_pd(bad, _mm256_cmp_pd(s, top, _CMP_GT_OQ));
    const __m128i i = _mm256_cvttpd_epi32(s);
    orv = _mm_or_si128(orv, i);
    maxv = _mm_max_epi32(maxv, i);
  }
  if (_mm256_movemask_pd(bad) != 0) return false;
  alignas(16) std::int32_t o[4], h[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(o), orv);
  _mm_store_si128(reinterpret_cast<__m128i*>(h), maxv);
  for (int l = 0; l < 4; ++l) {
    *bits |= static_cast<std::uint32_t>(o[l]);
    *most = std::max(*most, h[l]);
  }
  for (; x < count; ++x) {
    const double s = v[x] * 16.0;
    if (!(s == std::floor(s) && s >= 0.0 && s <= 0x1p27)) return false;
    *bits |= static_cast<std::uint32_t>(s);
    *most = std::max(*most, static_cast<std::int32_t>(s));
  }
  return true;
}

// `count` doubles times `scale` (whole numbers that fit) as int16.
void ToInt16Avx2(const double* v, int count, double scale, std::int16_t* out) {
  const __m256d f = _mm256_set1_pd(scale);
  int x = 0;
  for (; x + 3 < count; x += 4) {
    const __m128i i = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_loadu_pd(v + x), f));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(i, i));
  }
  for (; x < count; ++x) out[x] = static_cast<std::int16_t>(v[x] * scale);
}

// Whether the fetched rows of unit u (w.baseRows, w.secondRows) allow the
// integer lanes (see above); if so they go to w.baseInts and w.secondInts
// as integers.
bool IntegerRowsAvx2(const JobT& job, UnitScratchT& w, const UnitT& u) {
  const int baseColumns = u.c1 - u.c0 + 1 + 2 * job.m, secondColumns = u.bHi - u.bLo + 1;
  const int rows = u.rows + 2 * job.m;
  std::uint32_t bits = 0;
  std::int32_t most = 0;
  for (int t = 0; t < rows; ++t)
    if (!SixteenthsAvx2(&w.baseRows[static_cast<std::size_t>(t) * w.baseStride], baseColumns, &bits,
                        &most) ||
        !SixteenthsAvx2(&w.secondRows[static_cast<std::size_t>(t) * w.secondStride], secondColumns,
                        &bits, &most))
      return false;
  // The fewest sixteenths that hold every pixel.
  int e = 4;
  while (e > 0 && (bits & 1u) == 0) --e, bits >>= 1;
  const long long V = most >> (4 - e);
  if (static_cast<long long>(job.n) * V > kIntegerReach) return false;
  const double scale = static_cast<double>(1 << e);
  w.unscale = 1.0 / scale;
  for (int t = 0; t < rows; ++t) {
    ToInt16Avx2(&w.baseRows[static_cast<std::size_t>(t) * w.baseStride], baseColumns, scale,
                &w.baseInts[static_cast<std::size_t>(t) * w.baseStride]);
    ToInt16Avx2(&w.secondRows[static_cast<std::size_t>(t) * w.secondStride], secondColumns, scale,
                &w.secondInts[static_cast<std::size_t>(t) * w.secondStride]);
  }
  return true;
}

inline __attribute__((always_inline)) __m256i Widen16(const std::int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __attribute__((always_inline)) __m256i Load32(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __attribute__((always_inline)) void Store32(std::int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// BoxSums in integers: S, S2 and r = top / sqrt(n S2 - S S) (0 where that
// is 0) at out[t * outStride + x - x0 + outOffset]; the sums down the
// window's rows move down a row at a time.
void IntegerBoxSumsAvx2(const JobT& job, UnitScratchT& w, const std::int16_t* rows, int stride,
                        int x0, int x1, int count, float top, std::int32_t* S, std::int32_t* S2,
                        float* r, int outStride, int outOffset) {
  const int m = job.m, span = 2 * m + 1, n = span * span;
  std::int32_t* sum = w.isum.data();
  std::int32_t* sum2 = w.isum2.data();
  const __m256i nv = _mm256_set1_epi32(n);
  const __m256 scale = _mm256_set1_ps(top);
  auto row = [&](int i) { return rows + static_cast<std::size_t>(i) * stride; };
  for (int t = 0; t < count; ++t) {
    int x = x0 - m;
    for (; x + 7 <= x1 + m; x += 8) {
      __m256i s, s2;
      if (t == 0) {
        s = s2 = _mm256_setzero_si256();
        for (int i = 0; i < span; ++i) {
          const __m256i v = Widen16(row(i) + x);
          s = _mm256_add_epi32(s, v);
          s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(v, v));
        }
      } else {
        const __m256i in = Widen16(row(t + span - 1) + x), out = Widen16(row(t - 1) + x);
        s = _mm256_sub_epi32(_mm256_add_epi32(Load32(sum + x), in), out);
        s2 = _mm256_sub_epi32(_mm256_add_epi32(Load32(sum2 + x), _mm256_madd_epi16(in, in)),
                              _mm256_madd_epi16(out, out));
      }
      Store32(sum + x, s);
      Store32(sum2 + x, s2);
    }
    for (; x <= x1 + m; ++x) {
      if (t == 0) {
        sum[x] = sum2[x] = 0;
        for (int i = 0; i < span; ++i) {
          const std::int32_t v = row(i)[x];
          sum[x] += v;
          sum2[x] += v * v;
        }
      } else {
        const std::int32_t in = row(t + span - 1)[x], out = row(t - 1)[x];
        sum[x] += in - out;
        sum2[x] += in * in - out * out;
      }
    }
    std::int32_t* So = S + static_cast<std::size_t>(t) * outStride + outOffset - x0;
    std::int32_t* S2o = S2 + static_cast<std::size_t>(t) * outStride + outOffset - x0;
    float* ro = r + static_cast<std::size_t>(t) * outStride + outOffset - x0;
    for (x = x0; x + 7 <= x1; x += 8) {
      __m256i s = Load32(sum + x - m), s2 = Load32(sum2 + x - m);
      for (int j = 1 - m; j <= m; ++j) {
        s = _mm256_add_epi32(s, Load32(sum + x + j));
        s2 = _mm256_add_epi32(s2, Load32(sum2 + x + j));
      }
      Store32(So + x, s);
      Store32(S2o + x, s2);
      const __m256i A = _mm256_sub_epi32(_mm256_mullo_epi32(nv, s2), _mm256_mullo_epi32(s, s));
      const __m256 q = _mm256_div_ps(scale, _mm256_sqrt_ps(_mm256_cvtepi32_ps(A)));
      _mm256_storeu_ps(
          ro + x,
          _mm256_and_ps(q, _mm256_castsi256_ps(_mm256_cmpgt_epi32(A, _mm256_setzero_si256()))));
    }
    for (; x <= x1; ++x) {
      std::int32_t s = 0, s2 = 0;
      for (int j = -m; j <= m; ++j) {
        s += sum[x + j];
        s2 += sum2[x + j];
      }
      So[x] = s;
      S2o[x] = s2;
      // Wrapping as the lanes do: the result fits, the products may not.
      const auto A =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(s2) -
                                    static_cast<std::uint32_t>(s) * static_cast<std::uint32_t>(s));
      ro[x] = A > 0 ? top / std::sqrt(static_cast<float>(A)) : 0.0f;
    }
  }
}

// The pair rows of band row t: for t = 0 the first 2m + 1 rows two by two
// (the last with a zero row), else (row t + 2m, row t - 1) with the second
// image's leaving row negated, so that pmaddwd of a base pair and a second
// pair adds the
// entering row's products and takes the leaving row's. Returns how many.
int IntegerPairs(const JobT& job, UnitScratchT& w, const UnitT& u, int t) {
  const int span = 2 * job.m + 1;
  const int baseColumns = u.c1 - u.c0 + 1 + 2 * job.m, secondColumns = u.bHi - u.bLo + 1;
  auto pair = [](std::int16_t hi, std::int16_t lo) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16;
  };
  auto baseRow = [&](int i) { return &w.baseInts[static_cast<std::size_t>(i) * w.baseStride]; };
  auto secondRow = [&](int i) {
    return &w.secondInts[static_cast<std::size_t>(i) * w.secondStride];
  };
  if (t > 0) {
    const std::int16_t *an = baseRow(t + span - 1), *ao = baseRow(t - 1);
    const std::int16_t *bn = secondRow(t + span - 1), *bo = secondRow(t - 1);
    for (int x = 0; x < baseColumns; ++x) w.basePairs[x] = pair(ao[x], an[x]);
    for (int y = 0; y < secondColumns; ++y)
      w.secondPairs[y] = pair(static_cast<std::int16_t>(-bo[y]), bn[y]);
    return 1;
  }
  int p = 0;
  for (int i = 0; i < span; i += 2, ++p) {
    std::uint32_t* basePair = &w.basePairs[static_cast<std::size_t>(p) * w.basePairStride];
    std::uint32_t* secondPair = &w.secondPairs[static_cast<std::size_t>(p) * w.secondPairStride];
    const std::int16_t *a0 = baseRow(i), *b0 = secondRow(i);
    if (i + 1 < span) {
      const std::int16_t *a1 = baseRow(i + 1), *b1 = secondRow(i + 1);
      for (int x = 0; x < baseColumns; ++x) basePair[x] = pair(a1[x], a0[x]);
      for (int y = 0; y < secondColumns; ++y) secondPair[y] = pair(b1[y], b0[y]);
    } else {
      for (int x = 0; x < baseColumns; ++x) basePair[x] = pair(0, a0[x]);
      for (int y = 0; y < secondColumns; ++y) secondPair[y] = pair(0, b0[y]);
    }
  }
  return p;
}

// The column sums of disparity d (the index contract of ColumnSumsPlain,
// in integers) for columns lo .. hi, eight at a time (the last eight may
// pass hi: those columns are never read for d).
void IntegerColumnsAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, int d, int cl, int ch,
                        int pairs) {
  const int off = u.c0 - job.m - d - u.bLo;
  std::int32_t* col = &w.icol[static_cast<std::size_t>(d - job.dmin) * w.basePairStride];
  const int hi = ch + 2 * job.m;
  if (pairs == 1) {
    const std::uint32_t* a = w.basePairs.data();
    const std::uint32_t* b = w.secondPairs.data() + off;
    for (int x = cl; x <= hi; x += 8) {
      const __m256i p =
          _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)));
      __m256i* c = reinterpret_cast<__m256i*>(col + x);
      _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), p));
    }
    return;
  }
  for (int x = cl; x <= hi; x += 8) {
    __m256i s = _mm256_setzero_si256();
    for (int p = 0; p < pairs; ++p) {
      const std::uint32_t* a = &w.basePairs[static_cast<std::size_t>(p) * w.basePairStride];
      const std::uint32_t* b =
          &w.secondPairs[static_cast<std::size_t>(p) * w.secondPairStride] + off;
      s = _mm256_add_epi32(
          s, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + x), s);
  }
}

// A pixel the integer lanes left undecided, on its exact correlations
// formed from the integer sums (exact, so the values are CorrelationsPlain's).
void IntegerExactPixel(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int c,
                       PeaksT* peaks) {
  int dlo, dhi;
  PixelRun(job, u.r0 + t, c, &dlo, &dhi);
  const int span = 2 * job.m + 1, x = c - u.c0;
  const std::size_t a = static_cast<std::size_t>(t) * kStripColumns + x;
  const double Sa = w.iSa[a], PA = w.iSaa[a] - (Sa * Sa) / job.n;
  for (int d = dlo; d <= dhi; ++d) {
    const std::int32_t* col = &w.icol[static_cast<std::size_t>(d - job.dmin) * w.basePairStride];
    std::int32_t Sab = 0;
    for (int j = 0; j < span; ++j) Sab += col[x + j];
    const std::size_t b = static_cast<std::size_t>(t) * w.sumStride + (c - d - u.sBase);
    const double Sb = w.iSb[b], PB = w.iSbb[b] - (Sb * Sb) / job.n;
    w.sx[d - dlo] = Correlation(Sa, PA, Sb, PB, Sab, job.n);
  }
  PixelPeaks(job, w, w.sx.data(), 1, dlo, dhi, u.r0 + t, c, peaks);
}

// The value of every peak of band row t on the integer lanes (PeaksT::value),
// from their sums (the index contract of IntegerExactPixel) taken back to
// the image's units: every sum is exact, and so is CorrCoeff's on the
// image's pixels (multiples of 2^-e whose sums stay far below 2^53), so
// CorrCoeff's closing arithmetic on them is bit for bit cubescore's value.
void IntegerValues(const JobT& job, UnitScratchT& w, const UnitT& u, int t, PeaksT* peaks) {
  const int span = 2 * job.m + 1;
  const double e1 = w.unscale, e2 = w.unscale * w.unscale;
  const std::size_t row = static_cast<std::size_t>(u.r0 + t) * job.N;
  for (int c = u.c0; c <= u.c1; ++c) {
    const std::size_t pixel = row + c;
    const int x = c - u.c0;
    const std::size_t a = static_cast<std::size_t>(t) * kStripColumns + x;
    const double Sa = w.iSa[a] * e1, PA = w.iSaa[a] * e2 - (Sa * Sa) / job.n;
    const std::int16_t* ds = &peaks->disparity[pixel * job.kept];
    float* out = &peaks->value[pixel * job.kept];
    for (std::uint32_t k = 0; k < peaks->count[pixel]; ++k) {
      const int d = ds[k];
      const std::int32_t* col = &w.icol[static_cast<std::size_t>(d - job.dmin) * w.basePairStride];
      std::int32_t Sab = 0;
      for (int j = 0; j < span; ++j) Sab += col[x + j];
      const std::size_t b = static_cast<std::size_t>(t) * w.sumStride + (c - d - u.sBase);
      const double Sb = w.iSb[b] * e1, PB = w.iSbb[b] * e2 - (Sb * Sb) / job.n;
      out[k] = static_cast<float>(CorrCoeffOfSums(Sa, PA, Sb, PB, Sab * e2, job.n));
    }
  }
}

// Eight lanes of the peak rule on q: the kept keys, best first; the last q
// and whether q rose into it; the best key not kept; the undecided lanes.
template <int K>
struct KeyLanesT {
  __m256i S[K];
  __m256i prev, rise, lost, open;
};

template <int K>
inline __attribute__((always_inline)) void InsertKey(KeyLanesT<K>& v, __m256i x) {
  for (int j = 0; j < K; ++j) {
    const __m256i top = _mm256_max_epi32(v.S[j], x);
    x = _mm256_min_epi32(v.S[j], x);
    v.S[j] = top;
  }
  v.lost = _mm256_max_epi32(v.lost, x);
}

// Lanes where q and its predecessor are not ordered.
inline __attribute__((always_inline)) __m256i CloseAvx2(__m256i a, __m256i b) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(kKeyTolerance + 1),
                            _mm256_abs_epi32(_mm256_sub_epi32(a, b)));
}

// Disparity index i (d - dmin; ip = i - 1) with value q in lanes where
// every lane is inside its run, neither at its first nor at its last.
template <int K>
inline __attribute__((always_inline)) void InnerKeyStep(KeyLanesT<K>& v, __m256i q, __m256i ip) {
  v.open = _mm256_or_si256(v.open, CloseAvx2(q, v.prev));
  const __m256i up = _mm256_cmpgt_epi32(q, v.prev);
  const __m256i offer = _mm256_andnot_si256(up, v.rise);
  const __m256i key = _mm256_or_si256(_mm256_slli_epi32(v.prev, kKeyBits), ip);
  InsertKey(v, _mm256_blendv_epi8(_mm256_set1_epi32(kKeyNone), key, offer));
  v.rise = up;
  v.prev = q;
}

// The same where lanes may be at their first (index lo) or last (hi)
// disparity or outside their run (lo1 = lo - 1, hi1 = hi + 1).
template <int K>
inline __attribute__((always_inline)) void EdgeKeyStep(KeyLanesT<K>& v, __m256i q, __m256i ip,
                                                       __m256i lo1, __m256i hi1) {
  const __m256i i = _mm256_add_epi32(ip, _mm256_set1_epi32(1));
  const __m256i valid = _mm256_and_si256(_mm256_cmpgt_epi32(i, lo1), _mm256_cmpgt_epi32(hi1, i));
  const __m256i first = _mm256_cmpeq_epi32(i, _mm256_add_epi32(lo1, _mm256_set1_epi32(1)));
  const __m256i last = _mm256_cmpeq_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), hi1);
  const __m256i inside = _mm256_andnot_si256(first, valid);
  v.open = _mm256_or_si256(v.open, _mm256_and_si256(inside, CloseAvx2(q, v.prev)));
  const __m256i up = _mm256_or_si256(first, _mm256_cmpgt_epi32(q, v.prev));
  const __m256i offerPrev = _mm256_andnot_si256(up, _mm256_and_si256(inside, v.rise));
  const __m256i offerLast = _mm256_and_si256(_mm256_and_si256(valid, last), up);
  const __m256i keyPrev = _mm256_or_si256(_mm256_slli_epi32(v.prev, kKeyBits), ip);
  const __m256i keyLast = _mm256_or_si256(_mm256_slli_epi32(q, kKeyBits), i);
  __m256i x = _mm256_blendv_epi8(_mm256_set1_epi32(kKeyNone), keyPrev, offerPrev);
  x = _mm256_blendv_epi8(x, keyLast, offerLast);
  InsertKey(v, x);
  v.prev = _mm256_blendv_epi8(v.prev, q, valid);
  v.rise = _mm256_blendv_epi8(v.rise, up, valid);
}

// q of disparity d for the eight columns g .. g + 7 of band row t.
template <int kSpan>
inline __attribute__((always_inline)) __m256i KeyValueAvx2(const JobT& job, const UnitScratchT& w,
                                                           const UnitT& u, int t, int g, int d,
                                                           __m256i Sa, __m256 rA, __m256i nv,
                                                           int span) {
  const std::int32_t* col =
      &w.icol[static_cast<std::size_t>(d - job.dmin) * w.basePairStride + (g - u.c0)];
  __m256i Sab = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col));
  for (int j = 1; j < (kSpan > 0 ? kSpan : span); ++j)
    Sab = _mm256_add_epi32(Sab, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + j)));
  const std::size_t b = static_cast<std::size_t>(t) * w.sumStride + (g - d - u.sBase);
  const __m256i Sb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.iSb[b]));
  const __m256i C = _mm256_sub_epi32(_mm256_mullo_epi32(nv, Sab), _mm256_mullo_epi32(Sa, Sb));
  const __m256 v =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(C), rA), _mm256_loadu_ps(&w.rB[b]));
  return _mm256_cvtps_epi32(v);
}

// The peaks of columns g .. g + 7 of band row t on the integer lanes; an
// undecided lane is decided by IntegerExactPixel.
template <int kSpan, int K>
void IntegerPeaksGroupAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, int t, int g,
                           PeaksT* peaks) {
  alignas(32) std::int32_t lo1[8], hi1[8];
  int dStart = INT_MAX, dEnd = INT_MIN, inLo = INT_MIN, inHi = INT_MAX;
  bool full = true;
  for (int l = 0; l < 8; ++l) {
    const int c = g + l;
    int dlo = INT_MAX, dhi = INT_MIN;
    if (c <= u.c1) PixelRun(job, u.r0 + t, c, &dlo, &dhi);
    if (dlo <= dhi) {
      lo1[l] = dlo - job.dmin - 1;
      hi1[l] = dhi - job.dmin + 1;
      dStart = std::min(dStart, dlo);
      dEnd = std::max(dEnd, dhi);
      inLo = std::max(inLo, dlo);
      inHi = std::min(inHi, dhi);
    } else {
      lo1[l] = INT_MAX;  // never valid
      hi1[l] = INT_MIN;
      full = false;
    }
  }
  if (dStart > dEnd) return;
  const int span = 2 * job.m + 1;
  const std::size_t a = static_cast<std::size_t>(t) * kStripColumns + (g - u.c0);
  const __m256i Sa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.iSa[a]));
  const __m256 rA = _mm256_loadu_ps(&w.rA[a]);
  const __m256i nv = _mm256_set1_epi32(span * span);
  const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo1));
  const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi1));
  const __m256i one = _mm256_set1_epi32(1);
  KeyLanesT<K> v;
  for (int j = 0; j < K; ++j) v.S[j] = _mm256_set1_epi32(kKeyEmpty);
  v.prev = v.rise = v.open = _mm256_setzero_si256();
  v.lost = _mm256_set1_epi32(kKeyNone);
  const int e0 = full ? inLo + 1 : dEnd + 1;
  const int e1 = full ? std::max(e0, inHi) : dEnd + 1;
  __m256i ip = _mm256_set1_epi32(dStart - job.dmin - 1);
  int d = dStart;
  for (; d < e0; ++d, ip = _mm256_add_epi32(ip, one))
    EdgeKeyStep(v, KeyValueAvx2<kSpan>(job, w, u, t, g, d, Sa, rA, nv, span), ip, lo, hi);
  for (; d < e1; ++d, ip = _mm256_add_epi32(ip, one))
    InnerKeyStep(v, KeyValueAvx2<kSpan>(job, w, u, t, g, d, Sa, rA, nv, span), ip);
  for (; d <= dEnd; ++d, ip = _mm256_add_epi32(ip, one))
    EdgeKeyStep(v, KeyValueAvx2<kSpan>(job, w, u, t, g, d, Sa, rA, nv, span), ip, lo, hi);
  // The best key not kept must be ordered below the last kept one.
  const __m256i real = _mm256_cmpgt_epi32(v.lost, _mm256_set1_epi32(kKeyEmpty));
  const __m256i gap = _mm256_sub_epi32(_mm256_srai_epi32(v.S[K - 1], kKeyBits),
                                       _mm256_srai_epi32(v.lost, kKeyBits));
  v.open = _mm256_or_si256(
      v.open,
      _mm256_and_si256(real, _mm256_cmpgt_epi32(_mm256_set1_epi32(kKeyTolerance + 1), gap)));
  // The kept disparities in ascending order (free slots last) and their
  // count, lane by lane.
  __m256i idx[K], count = _mm256_setzero_si256();
  for (int j = 0; j < K; ++j) {
    const __m256i kept = _mm256_cmpgt_epi32(v.S[j], _mm256_set1_epi32(kKeyEmpty));
    idx[j] =
        _mm256_blendv_epi8(_mm256_set1_epi32(INT_MAX),
                           _mm256_and_si256(v.S[j], _mm256_set1_epi32(kIntegerRange - 1)), kept);
    count = _mm256_sub_epi32(count, kept);
  }
  for (int i = 0; i + 1 < K; ++i)
    for (int j = 0; j + 1 < K - i; ++j) {
      const __m256i low = _mm256_min_epi32(idx[j], idx[j + 1]);
      idx[j + 1] = _mm256_max_epi32(idx[j], idx[j + 1]);
      idx[j] = low;
    }
  alignas(32) std::int32_t ds[K][8], counts[8];
  for (int j = 0; j < K; ++j) _mm256_store_si256(reinterpret_cast<__m256i*>(ds[j]), idx[j]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(counts), count);
  const int undecided = _mm256_movemask_ps(_mm256_castsi256_ps(v.open));
  const std::size_t row = static_cast<std::size_t>(u.r0 + t) * job.N;
  for (int l = 0; l < 8; ++l) {
    if (lo1[l] == INT_MAX) continue;
    if (undecided & (1 << l)) {
      IntegerExactPixel(job, w, u, t, g + l, peaks);
      continue;
    }
    const std::size_t pixel = row + g + l;
    std::int16_t* out = &peaks->disparity[pixel * K];
    for (int j = 0; j < counts[l]; ++j) out[j] = static_cast<std::int16_t>(job.dmin + ds[j][l]);
    peaks->count[pixel] = static_cast<std::uint32_t>(counts[l]);
  }
}

// Unit u on the integer lanes when its fetched rows (w.baseRows,
// w.secondRows) allow them; false, with nothing written, when they do not.
template <int kSpan, int K>
bool IntegerUnitAvx2(const JobT& job, UnitScratchT& w, const UnitT& u, PeaksT* peaks) {
  if (!IntegerRowsAvx2(job, w, u)) return false;
  const int m = job.m, N = job.N;
  IntegerBoxSumsAvx2(job, w, w.baseInts.data(), w.baseStride, m, u.c1 - u.c0 + m, u.rows, kKeyUnit,
                     w.iSa.data(), w.iSaa.data(), w.rA.data(), kStripColumns, 0);
  const int s0 = std::max(m, u.bLo + m), s1 = std::min(N - 1 - m, u.bHi - m);
  if (s0 <= s1)
    IntegerBoxSumsAvx2(job, w, w.secondInts.data(), w.secondStride, s0 - u.bLo, s1 - u.bLo, u.rows,
                       1.0f, w.iSb.data(), w.iSbb.data(), w.rB.data(), w.sumStride, s0 - u.sBase);
  for (int t = 0; t < u.rows; ++t) {
    const int pairs = IntegerPairs(job, w, u, t);
    for (int d = u.dLo; d <= u.dHi; ++d) {
      const int cl = std::max(u.c0, m + d), ch = std::min(u.c1, N - 1 - m + d);
      if (cl <= ch) IntegerColumnsAvx2(job, w, u, d, cl - u.c0, ch - u.c0, pairs);
    }
    for (int g = u.c0; g <= u.c1; g += 8) IntegerPeaksGroupAvx2<kSpan, K>(job, w, u, t, g, peaks);
    if (job.scored) IntegerValues(job, w, u, t, peaks);
  }
  return true;
}

}  // namespace

namespace {

template <int kSpan>
UnitF IntegerUnitFor(int kept) {
  switch (kept) {
    case 1:
      return IntegerUnitAvx2<kSpan, 1>;
    case 2:
      return IntegerUnitAvx2<kSpan, 2>;
    case 3:
      return IntegerUnitAvx2<kSpan, 3>;
    case 4:
      return IntegerUnitAvx2<kSpan, 4>;
    default:
      return nullptr;
  }
}

}  // namespace

UnitF IntegerUnitAvx2For(int mask, int kept) {
  switch (mask) {
    case 3:
      return IntegerUnitFor<3>(kept);
    case 5:
      return IntegerUnitFor<5>(kept);
    case 7:
      return IntegerUnitFor<7>(kept);
    default:
      return IntegerUnitFor<0>(kept);
  }
}

}  // namespace sweepkernel
#else
namespace sweepkernel {

UnitF IntegerUnitAvx2For(int, int) { return nullptr; }

}  // namespace sweepkernel
#endif
