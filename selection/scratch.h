#pragma once
// Vectors whose resize leaves new elements of trivial types unwritten:
// for the flat arrays of a line, which are written in full before they are
// read, so that growing them costs no fill.
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
struct UninitAllocatorT : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocatorT<U>;
  };
  UninitAllocatorT() = default;
  template <class U>
  UninitAllocatorT(const UninitAllocatorT<U>&) noexcept {}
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
using ScratchT = std::vector<T, UninitAllocatorT<T>>;
