// The rest of the list library: stepping, indexing, reversing, splitting,
// building, collecting, copying, conversion to an array, removal of
// duplicates and a printer driven by a payload format.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "lists/lists.h"

// n steps along next for n > 0, -n steps along prev for n <= 0.
ListNodeT* ListNth(ListNodeT* node, int n);
// Position of the node counted from 0 at the head; -1 when it is not there.
int ListIndex(ListNodeT* list, ListNodeT* node);
// Swaps next and prev of every node; the old last node becomes the head.
ListNodeT* ListReverse(ListNodeT** list);
// Cuts the list before `node`: the nodes before it stay in *list and are
// returned, the node and those after it form a second ring headed by it.
ListNodeT* ListSplit(ListNodeT** list, ListNodeT* node);

// Walks like ListFind; the first node whose key differs from the previous
// node's key, else NULLL.
template <class Fn>
ListNodeT* ListFindChange(ListNodeT* list, ListNodeT* start, Fn&& key) {
  if (list == NULLL || start == NULLL) return NULLL;
  int previous = key(start);
  for (ListNodeT* node = start->next; node != list; node = node->next) {
    int k = key(node);
    if (k != previous) return node;
    previous = k;
  }
  return NULLL;
}

// Calls the generator until it gives NULLL, appending every other result.
template <class Fn>
ListNodeT* ListBuild(Fn&& generate) {
  ListNodeT* list = NULLL;
  for (ListNodeT* ring = generate(); ring != NULLL; ring = generate()) ListAppend(&list, ring);
  return list;
}

// Walks like ListFind and appends every result that is not NULLL to a new
// list; the source list is unchanged.
template <class Fn>
ListNodeT* ListCollect(ListNodeT* list, ListNodeT* start, Fn&& map) {
  ListNodeT* result = NULLL;
  if (list == NULLL || start == NULLL) return result;
  ListNodeT* node = start;
  do {
    ListNodeT* ring = map(node);
    if (ring != NULLL) ListAppend(&result, ring);
    node = node->next;
  } while (node != list);
  return result;
}

// Inserts map(source node), in source order, after a position that starts at
// the destination's head and then moves to the first node just inserted.
template <class Fn>
ListNodeT* ListMapInto(ListNodeT* destination, ListNodeT* source, Fn&& map) {
  ListNodeT* position = destination;
  ListForEach(source, [&](ListNodeT* node) {
    ListNodeT* ring = map(node);
    if (ring != NULLL) {
      bool wasEmpty = position == NULLL;
      ListInsertAfter(&position, ring);
      if (wasEmpty) destination = ring;
      position = ring;
    }
  });
  return destination;
}

// The payload addresses of all nodes in list order, in an array the caller
// frees with std::free; null (after ListError) when it cannot be allocated.
void** ListToArray(ListNodeT* list, int* count);

// Keeps the last of every group of equal payloads in *list and returns the
// removed ones, in list order.
template <class Fn>
ListNodeT* ListUnique(ListNodeT** list, Fn&& equal) {
  int n = 0;
  void** payloads = ListToArray(*list, &n);
  if (payloads == nullptr) return NULLL;
  // keep[i] tells whether node i stays; payload i belongs to node i.
  bool* keep = static_cast<bool*>(std::malloc(n > 0 ? static_cast<std::size_t>(n) : 1));
  if (keep == nullptr) {
    std::free(payloads);
    ListError(LIST_OUT_OF_HEAP);
    return NULLL;
  }
  for (int i = 0; i < n; ++i) keep[i] = true;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      if (equal(payloads[i], payloads[j])) {
        keep[i] = false;
        break;
      }
    }
  }
  ListNodeT* kept = NULLL;
  ListNodeT* node = *list;
  for (int i = 0; i < n; ++i) {
    ListNodeT* next = node->next;
    if (keep[i]) {
      ListUnlink(list, node);
      ListAppend(&kept, node);
    }
    node = next;
  }
  std::free(keep);
  std::free(payloads);
  ListNodeT* removed = *list;
  *list = kept;
  return removed;
}

// Prints the header (a format with the further arguments), then every node
// through the item format, separated by `separator`, then the trailer.
// Returns the number of characters printed for the items.
int ListPrint(std::FILE* stream, const char* itemFormat, const char* header,
              const char* separator, const char* trailer, ListNodeT* list, ...);
