#include "volume/registry.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Entry {
  int dim1;
  int dim2;
  const void* spare;
};

// Never destroyed: modules may still ask while the process exits.
struct Registry {
  std::mutex lock;
  std::unordered_map<const void*, Entry> live;
  // Every grid address released in this process.
  std::unordered_set<const void*> retired;
  // Blocks kept (shrunk to a token) so that the heap cannot offer their
  // retired addresses again; see VolumeRegistryAllocate.
  std::vector<void*> pinned;
};

Registry& Get() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void VolumeRegistryAdd(const void* grid, int dim1, int dim2, const void* spare) {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live[grid] = Entry{dim1, dim2, spare};
}

int VolumeRegistryMatches(const void* grid, int dim1, int dim2, const void* spare) {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.live.find(grid);
  if (it == r.live.end()) return 0;
  const Entry& e = it->second;
  return e.dim1 == dim1 && e.dim2 == dim2 && e.spare == spare ? 1 : 0;
}

void VolumeRegistryUpdate(const void* grid, const void* spare) {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.live.find(grid);
  if (it != r.live.end()) it->second.spare = spare;
}

void VolumeRegistryRemove(const void* grid) {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.erase(grid);
  r.retired.insert(grid);
}

// The heap readily hands a freed block's address to the next request of a
// similar size, so an allocation may land on a retired address. Such a
// block is not used: it is shrunk in place to a token and kept for the life
// of the process, so that the heap never offers that address again, and
// the allocation is tried anew. Each retired address is met at most once in
// this way (a few bytes kept for it); should the shrink move the block, the
// address merely stays retired and is refused again if it comes back.
constexpr int kShrinkTries = 64;

void* VolumeRegistryAllocate(std::size_t count, std::size_t size) {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  for (int tries = 0;; ++tries) {
    void* block = std::calloc(count, size);
    if (block == nullptr || r.retired.count(block) == 0) return block;
    // After many moved shrinks, whole blocks are kept: that always ends.
    void* token = tries < kShrinkTries ? std::realloc(block, 1) : nullptr;
    r.pinned.push_back(token != nullptr ? token : block);
  }
}

int VolumeRegistryCount() {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  return static_cast<int>(r.live.size());
}
