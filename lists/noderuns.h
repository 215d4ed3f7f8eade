// New hypothesis nodes in runs of the node pool's slabs: cut untouched in
// one call per slab, found by index without an address per node, and handed
// back a slab's stretch at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lists/lists.h"
#include "lists/nodepool.h"

// Nodes in runs: a run's nodes lie kPoolNodeBytes apart (the pool cuts
// them from its slabs so), a node alone is a run of one; node i of the
// whole is found through the runs' first indices. A table of a million
// node addresses would cost more to write than the nodes' links.
struct NodeRunT {
  char* first;
  std::size_t count;
};

class NodeRunsT {
 public:
  // Adds `count` nodes kPoolNodeBytes apart from `first` on.
  void Add(ListNodeT* first, std::size_t count = 1) {
    char* p = reinterpret_cast<char*>(first);
    if (!runs_.empty() && runs_.back().first + runs_.back().count * kPoolNodeBytes == p)
      runs_.back().count += count;
    else
      runs_.push_back({p, count});
    size_ += count;
  }
  std::size_t size() const { return size_; }
  // Drops all but the first `keep`, each stretch of a run passed to
  // `drop` as its first node and count (the last stretch first).
  template <class Drop>
  void Truncate(std::size_t keep, Drop&& drop) {
    while (size_ > keep) {
      NodeRunT& run = runs_.back();
      const std::size_t n = std::min(run.count, size_ - keep);
      drop(reinterpret_cast<ListNodeT*>(run.first + (run.count - n) * kPoolNodeBytes), n);
      run.count -= n;
      size_ -= n;
      if (run.count == 0) runs_.pop_back();
    }
  }
  std::size_t runs() const { return runs_.size(); }
  // Room for `count` runs, so that Add and Append of that many, and Index,
  // cannot throw.
  void Reserve(std::size_t count) {
    runs_.reserve(count);
    starts_.reserve(count);
  }
  void Append(const NodeRunsT& other) {
    for (const NodeRunT& run : other.runs_) {
      runs_.push_back(run);
      size_ += run.count;
    }
  }
  // Writes a byte of every page that nodes i0 .. i1 - 1 lie on (Index must
  // have been called), each into one of these nodes.
  void Touch(std::size_t i0, std::size_t i1) const;
  // The first index of every run, for CursorT and Touch.
  void Index();

  // Walks the nodes from index i on (Index must have been called).
  class CursorT {
   public:
    CursorT(const NodeRunsT& runs, std::size_t i) : runs_(runs) {
      run_ = static_cast<std::size_t>(
          std::upper_bound(runs.starts_.begin(), runs.starts_.end(), i) - runs.starts_.begin() - 1);
      offset_ = i - runs.starts_[run_];
    }
    ListNodeT* Next() {
      if (offset_ == runs_.runs_[run_].count) ++run_, offset_ = 0;
      return reinterpret_cast<ListNodeT*>(runs_.runs_[run_].first + offset_++ * kPoolNodeBytes);
    }

   private:
    const NodeRunsT& runs_;
    std::size_t run_;
    std::size_t offset_;
  };

 private:
  std::vector<NodeRunT> runs_;
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
};

// New hypothesis nodes not yet in a volume, handed back to the pool (or the
// heap) unless taken. They are cut from the pool untouched, so that the
// workers, which link them, share the first touch of their pages; the heap
// serves when the pool does not.
class FreshNodesT {
 public:
  FreshNodesT() = default;
  ~FreshNodesT() { Release(0); }
  FreshNodesT(const FreshNodesT&) = delete;
  FreshNodesT& operator=(const FreshNodesT&) = delete;

  // Adds nodes until there are `count`; false when memory runs out. Only
  // on one thread at a time (the pool is not shared between threads).
  bool GrowTo(std::size_t count);
  // Hands back all but the first `keep`, a slab's stretch of a run in one
  // call of the pool.
  void Release(std::size_t keep);
  // Forgets them all (taken into the volume).
  void Clear() { nodes = NodeRunsT(); }

  NodeRunsT nodes;

 private:
  // Adds a node to the runs, or hands it back when there is no room for
  // one more run.
  bool Keep(ListNodeT* node);
  bool KeepRun(ListNodeT* first, std::size_t count);
};
