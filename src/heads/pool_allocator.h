// An allocator for standard containers whose entries come and go with the
// walk (the read walk's calendar, the write heads' tree of voices): their
// nodes come from the small-object pool of the score tokens instead of the
// general heap, which would cost a round trip per entry.
#pragma once

#include <cstddef>

#include "guido/small_pool.h"

namespace kvar {

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(PoolAlloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { PoolFree(p, n * sizeof(T)); }
  friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
  friend bool operator!=(const PoolAllocator&, const PoolAllocator&) { return false; }
};

}  // namespace kvar
