#include "lists/listutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct IntNode {
  static ListNodeT* Make(int v) { return ListNewNodeWith(sizeof v, &v); }
};

int Value(ListNodeT* n) {
  int v;
  std::memcpy(&v, ListPayload(n), sizeof v);
  return v;
}

ListNodeT* Build(const std::vector<int>& values) {
  ListNodeT* list = NULLL;
  for (int v : values) ListAppend(&list, IntNode::Make(v));
  return list;
}

std::vector<int> Values(ListNodeT* list) {
  std::vector<int> out;
  if (list == NULLL) return out;
  ListNodeT* n = list;
  do {
    out.push_back(Value(n));
    EXPECT_EQ(n->next->prev, n);
    n = n->next;
  } while (n != list);
  return out;
}

void Free(ListNodeT** list) { ListDestroy(list, ListFreeNode); }

TEST(ListUtil, StepIndexReverse) {
  ListNodeT* list = Build({1, 2, 3, 4});
  EXPECT_EQ(Value(ListNth(list, 2)), 3);
  EXPECT_EQ(Value(ListNth(list, -1)), 4);
  EXPECT_EQ(ListNth(list, 0), list);
  EXPECT_EQ(ListNth(NULLL, 3), NULLL);
  EXPECT_EQ(ListIndex(list, list->next->next), 2);
  ListNodeT* stranger = IntNode::Make(9);
  EXPECT_EQ(ListIndex(list, stranger), -1);
  ListReverse(&list);
  EXPECT_EQ(Values(list), (std::vector<int>{4, 3, 2, 1}));
  ListFreeNode(stranger);
  Free(&list);
}

TEST(ListUtil, Split) {
  ListNodeT* list = Build({1, 2, 3, 4, 5});
  ListNodeT* at = ListNth(list, 2);
  EXPECT_EQ(ListSplit(&list, at), list);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(at), (std::vector<int>{3, 4, 5}));
  ListNodeT* second = list;
  EXPECT_EQ(ListSplit(&second, second), NULLL);  // at the head: all moves to the second part
  EXPECT_EQ(second, NULLL);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
  Free(&list);
  Free(&at);
}

TEST(ListUtil, FindChangeBuildCollectMapInto) {
  ListNodeT* list = Build({2, 2, 5, 5, 7});
  auto key = [](ListNodeT* n) { return Value(n); };
  EXPECT_EQ(Value(ListFindChange(list, list, key)), 5);
  EXPECT_EQ(ListFindChange(list, ListNth(list, 3), key), ListNth(list, 4));
  ListNodeT* same = Build({1, 1});
  EXPECT_EQ(ListFindChange(same, same, key), NULLL);

  int next = 0;
  ListNodeT* built = ListBuild([&next]() { return next < 3 ? IntNode::Make(next++) : NULLL; });
  EXPECT_EQ(Values(built), (std::vector<int>{0, 1, 2}));

  ListNodeT* odd = ListCollect(list, list, [](ListNodeT* n) {
    return Value(n) % 2 != 0 ? IntNode::Make(Value(n) * 10) : NULLL;
  });
  EXPECT_EQ(Values(odd), (std::vector<int>{50, 50, 70}));
  EXPECT_EQ(Values(list), (std::vector<int>{2, 2, 5, 5, 7}));

  auto copy = [](ListNodeT* n) { return IntNode::Make(Value(n)); };
  ListNodeT* copied = ListMapInto(NULLL, built, copy);
  EXPECT_EQ(Values(copied), (std::vector<int>{0, 1, 2}));
  ListNodeT* into = Build({8, 9});
  into = ListMapInto(into, built, copy);
  EXPECT_EQ(Values(into), (std::vector<int>{8, 0, 1, 2, 9}));
  for (ListNodeT** l : {&list, &same, &built, &odd, &copied, &into}) Free(l);
}

TEST(ListUtil, ToArrayAndUnique) {
  ListNodeT* list = Build({5, 7, 5, 9, 7});
  int count = 0;
  void** payloads = ListToArray(list, &count);
  ASSERT_NE(payloads, nullptr);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(payloads[3], ListPayload(ListNth(list, 3)));
  std::free(payloads);
  auto equal = [](void* a, void* b) { return *static_cast<int*>(a) == *static_cast<int*>(b); };
  ListNodeT* removed = ListUnique(&list, equal);
  EXPECT_EQ(Values(list), (std::vector<int>{5, 9, 7}));
  EXPECT_EQ(Values(removed), (std::vector<int>{5, 7}));
  Free(&list);
  Free(&removed);
}

TEST(ListUtil, ExtractWithASearchFunction) {
  ListNodeT* list = Build({1, 2, 3, 4});
  ListNodeT* even = ListExtract(&list, [](ListNodeT* n) { return Value(n) % 2 == 0 ? n : NULLL; });
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(Values(even), (std::vector<int>{2, 4}));
  Free(&list);
  Free(&even);
}

std::string Printed(const char* item, ListNodeT* list) {
  std::FILE* f = std::tmpfile();
  int count = ListPrint(f, item, "<%s>", ",", "!", list, "h");
  std::rewind(f);
  char buffer[256] = {0};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  return std::string(buffer, n) + "#" + std::to_string(count);
}

TEST(ListUtil, PrintReadsThePayloadThroughTheFormat) {
  struct __attribute__((packed)) ShortFloat {
    std::int16_t s;
    float f;
  };
  ShortFloat p{7, 0.5f};
  ListNodeT* list = NULLL;
  ListAppend(&list, ListNewNodeWith(sizeof p, &p));
  ListAppend(&list, ListNewNodeWith(sizeof p, &p));
  EXPECT_EQ(Printed("%hd:%Fg", list), "<h>7:0.5,7:0.5!#10");
  EXPECT_EQ(Printed("%hd%%", list), "<h>7%,7%!#4");
  Free(&list);

  struct __attribute__((packed)) Mixed {
    std::int32_t i;
    double d;
    char c;
    char text[4];
  };
  Mixed m{-3, 2.25, 'z', "ab"};
  list = ListNewNodeWith(sizeof m, &m);
  EXPECT_EQ(Printed("%ld %5.2f %c %As end", list), "<h>-3  2.25 z ab end!#17");
  EXPECT_EQ(Printed("%d %Lg", list), "<h>-3 2.25!#7");
  Free(&list);
  EXPECT_EQ(Printed("%d", NULLL), "<h>!#0");
}

}  // namespace
