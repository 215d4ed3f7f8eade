#include "volume/registry.h"

#include <mutex>
#include <unordered_map>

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
}

int VolumeRegistryCount() {
  Registry& r = Get();
  std::lock_guard<std::mutex> hold(r.lock);
  return static_cast<int>(r.live.size());
}
