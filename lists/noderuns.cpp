#include "lists/noderuns.h"

#include <cstdint>
#include <new>

namespace {

// Turns ListNewNode's failure into a null result for the length of the
// reservation, so that it can be undone.
class QuietListErrorsT {
 public:
  QuietListErrorsT() : saved_(ListHandler) {
    ListHandler = [](int) { return 1; };
  }
  ~QuietListErrorsT() { ListHandler = saved_; }
  QuietListErrorsT(const QuietListErrorsT&) = delete;
  QuietListErrorsT& operator=(const QuietListErrorsT&) = delete;

 private:
  ListHandlerT saved_;
};

}  // namespace

void NodeRunsT::Touch(std::size_t i0, std::size_t i1) const {
  constexpr std::uintptr_t kPage = 4096;
  std::size_t k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i0) -
                                           starts_.begin() - 1);
  for (; k < runs_.size() && starts_[k] < i1; ++k) {
    const std::size_t a = std::max(i0, starts_[k]) - starts_[k];
    const std::size_t b = std::min(i1 - starts_[k], runs_[k].count);
    char* end = runs_[k].first + b * kPoolNodeBytes;
    for (char* p = runs_[k].first + a * kPoolNodeBytes; p < end;
         p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) | (kPage - 1)) + 1))
      *static_cast<volatile char*>(p) = 0;
  }
}

void NodeRunsT::Index() {
  starts_.resize(runs_.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < runs_.size(); ++k, at += runs_[k - 1].count) starts_[k] = at;
}

bool FreshNodesT::GrowTo(std::size_t count) {
  // The pool hands them out as runs of one slab each, without an
  // address per node.
  while (nodes.size() < count) {
    void* first = nullptr;
    const std::size_t got =
        NodePoolTakeRun(sizeof(ListNodeT) + sizeof(HypothesisT), count - nodes.size(), &first);
    if (got == 0) break;
    if (!KeepRun(static_cast<ListNodeT*>(first), got)) {
      for (std::size_t i = 0; i < got; ++i)
        ListFreeNode(reinterpret_cast<ListNodeT*>(static_cast<char*>(first) + i * kPoolNodeBytes));
      return false;
    }
  }
  const QuietListErrorsT quiet;
  while (nodes.size() < count) {
    auto* node = static_cast<ListNodeT*>(NodePoolTake(sizeof(ListNodeT) + sizeof(HypothesisT)));
    if (node == nullptr) node = ListNewNode(sizeof(HypothesisT));
    if (node == NULLL || !Keep(node)) return false;
  }
  return true;
}

void FreshNodesT::Release(std::size_t keep) {
  nodes.Truncate(keep, [](ListNodeT* first, std::size_t count) {
    NodePoolStretches(reinterpret_cast<char*>(first), count, [](char* p, std::size_t n) {
      if (!NodePoolGiveRun(p, n))  // heap nodes are runs of one
        for (std::size_t i = 0; i < n; ++i)
          ListFreeNode(reinterpret_cast<ListNodeT*>(p + i * kPoolNodeBytes));
    });
  });
}

bool FreshNodesT::Keep(ListNodeT* node) {
  if (KeepRun(node, 1)) return true;
  ListFreeNode(node);
  return false;
}

bool FreshNodesT::KeepRun(ListNodeT* first, std::size_t count) {
  try {
    nodes.Add(first, count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
