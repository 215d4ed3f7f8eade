#pragma once
// Vectors whose resize leaves new elements of trivial types unwritten:
// for the flat arrays of a line, which are written in full before they are
// read, so that growing them costs no fill.
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

constexpr std::size_t kHugePage = std::size_t{1} << 21;
constexpr std::size_t kHugeBytes = 2 * kHugePage;

template <class T>
struct UninitAllocatorT : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocatorT<U>;
  };
  UninitAllocatorT() = default;
  template <class U>
  UninitAllocatorT(const UninitAllocatorT<U>&) noexcept {}
  // Arrays of many megabytes take pages of 2 MiB where the system gives
  // them on request (Linux's transparent huge pages in "madvise" mode):
  // first touches from many workers then fault 512 times less often, and
  // the faults' lock stops serialising them.
  T* allocate(std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHugeBytes) {
      void* p = nullptr;
      if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
      madvise(p, bytes, MADV_HUGEPAGE);
      return static_cast<T*>(p);
    }
#endif
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n * sizeof(T) >= kHugeBytes) {
      std::free(p);
      return;
    }
#endif
    std::allocator<T>::deallocate(p, n);
  }
  // Value-initialisation (resize, the one-argument construct) becomes default-initialisation.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitVectorT = std::vector<T, UninitAllocatorT<T>>;

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstdint>
#include <cstring>

// Gives v n elements, each x, for elements of four bytes: four lanes a
// store, where std::fill stores one at a time for anything but zero bytes.
template <class T>
void FillScratch(UninitVectorT<T>& v, std::size_t n, T x) {
  static_assert(sizeof(T) == 4, "four-byte elements");
  v.resize(n);
  T* p = v.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const __m128i lanes = _mm_set1_epi32(static_cast<int>(bits));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), lanes);
#endif
  std::fill(p + i, p + n, x);
}
