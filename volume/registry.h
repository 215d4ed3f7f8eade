// The volumes alive in this process. Every volume deliverable is a module
// of its own, with its own globals, so the record of live volumes lives in
// one small shared library that they all link: the loader maps it once per
// process. A handle names a live volume only when its grid address, sizes
// and spare list are exactly those the last call on that volume wrote, so
// a stale copy, a handle from another process and a forged matrix are all
// refused before anything is dereferenced.
//
// A released grid's address is never a live grid's address again: the
// handle's six elements carry no generation, so a copy taken before a
// release holds exactly the numbers a new volume would get if its grid
// reused the address. The registry therefore remembers every retired grid
// address, and new grids come from VolumeRegistryAllocate, which never
// hands one of them out.
#pragma once

#include <cstddef>

#define VOLUME_REGISTRY_API extern "C" __attribute__((visibility("default")))

VOLUME_REGISTRY_API void VolumeRegistryAdd(const void* grid, int dim1, int dim2,
                                           const void* spare);
// 1 when `grid` is a live volume of these sizes whose spare list is `spare`.
VOLUME_REGISTRY_API int VolumeRegistryMatches(const void* grid, int dim1, int dim2,
                                              const void* spare);
// Records the spare list a call wrote back; no effect on an unknown grid.
VOLUME_REGISTRY_API void VolumeRegistryUpdate(const void* grid, const void* spare);
// Forgets a live grid and retires its address for good.
VOLUME_REGISTRY_API void VolumeRegistryRemove(const void* grid);
// `count` zeroed cells of `size` bytes from the process heap, at an address
// that was never a grid's before; nullptr when the memory is not there.
VOLUME_REGISTRY_API void* VolumeRegistryAllocate(std::size_t count, std::size_t size);
// The number of live volumes (for tests).
VOLUME_REGISTRY_API int VolumeRegistryCount();
