// The volumes alive in this process. Every volume deliverable is a module
// of its own, with its own globals, so the record of live volumes lives in
// one small shared library that they all link: the loader maps it once per
// process. A handle names a live volume only when its grid address, sizes
// and spare list are exactly those the last call on that volume wrote, so
// a stale copy, a handle from another process and a forged matrix are all
// refused before anything is dereferenced.
#pragma once

#define VOLUME_REGISTRY_API extern "C" __attribute__((visibility("default")))

VOLUME_REGISTRY_API void VolumeRegistryAdd(const void* grid, int dim1, int dim2,
                                           const void* spare);
// 1 when `grid` is a live volume of these sizes whose spare list is `spare`.
VOLUME_REGISTRY_API int VolumeRegistryMatches(const void* grid, int dim1, int dim2,
                                              const void* spare);
// Records the spare list a call wrote back; no effect on an unknown grid.
VOLUME_REGISTRY_API void VolumeRegistryUpdate(const void* grid, const void* spare);
VOLUME_REGISTRY_API void VolumeRegistryRemove(const void* grid);
// The number of live volumes (for tests).
VOLUME_REGISTRY_API int VolumeRegistryCount();
