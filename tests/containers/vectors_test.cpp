// SPDX-License-Identifier: MIT
#include <torva/vectors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace torva {
namespace {

// An element that counts what happens to it. Ordering and equality look at `key` only, so `tag`
// tells equal elements apart; every comparison is counted.
struct Tracked {
  int key = 0;
  int tag = 0;

  // Objects existing right now. Reset leaves it alone, because objects built earlier still lower
  // it when they are destroyed.
  static int live;
  static long constructions;  // default constructions and copies
  static long copies;         // copy constructions and copy assignments
  static long comparisons;

  Tracked() noexcept {
    ++live;
    ++constructions;
  }
  // Counts as a construction too, so each temporary such as Tracked(3) adds one.
  Tracked(int k, int t = 0) noexcept : key(k), tag(t) {
    ++live;
    ++constructions;
  }
  // Raises both constructions and copies, so a sum of the two counts a copy construction twice.
  Tracked(const Tracked& other) noexcept : key(other.key), tag(other.tag) {
    ++live;
    ++constructions;
    ++copies;
  }
  // Overwrites an existing object, so live and constructions stay as they are. With the copy
  // operations declared there are no implicit moves: moving an element falls back to a counted
  // copy.
  Tracked& operator=(const Tracked& other) noexcept {
    key = other.key;
    tag = other.tag;
    ++copies;
    return *this;
  }
  ~Tracked() { --live; }

  static void Reset() { constructions = copies = comparisons = 0; }
};
int Tracked::live = 0;
long Tracked::constructions = 0;
long Tracked::copies = 0;
long Tracked::comparisons = 0;

bool operator<(const Tracked& a, const Tracked& b) {
  ++Tracked::comparisons;
  return a.key < b.key;
}
bool operator==(const Tracked& a, const Tracked& b) {
  ++Tracked::comparisons;
  return a.key == b.key;
}

// An object for the indirect vectors; counts the ones alive so that deletions show.
struct Record {
  int key;
  int tag;
  static int live;
  Record(int k, int t = 0) : key(k), tag(t) { ++live; }
  ~Record() { --live; }
};
int Record::live = 0;
bool operator<(const Record& a, const Record& b) { return a.key < b.key; }
bool operator==(const Record& a, const Record& b) { return a.key == b.key; }

template <class V>
std::vector<int> Keys(const V& v) {
  std::vector<int> keys;
  for (std::uint16_t i = 0; i < v.ItemCount(); ++i) keys.push_back(v[i].key);
  return keys;
}
template <class V>
std::vector<int> Tags(const V& v) {
  std::vector<int> tags;
  for (std::uint16_t i = 0; i < v.ItemCount(); ++i) tags.push_back(v[i].tag);
  return tags;
}

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::Reset();
    // Tests compare against this starting value, so that a leak shows as a difference.
    live_at_start_ = Tracked::live;
  }
  // Whatever a test builds must be gone again when it ends.
  void TearDown() override {
    EXPECT_EQ(Tracked::live, live_at_start_);
    EXPECT_EQ(Record::live, 0);
  }
  int live_at_start_ = 0;
};

TEST_F(VectorTest, GrowsByTheStepAndKeepsElements) {
  // Growth happens only when a slot is missing: 10 adds fill the capacity of 10 exactly, and the
  // 11th moves it to 15. With no adds the initial 5 stays.
  const struct {
    int adds;
    std::uint16_t capacity;
  } kCases[] = {{0, 5}, {5, 5}, {6, 10}, {10, 10}, {11, 15}, {16, 20}, {1000, 1000}, {1001, 1005}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("adds " + std::to_string(c.adds));
    TCVectorImp<Tracked> counted(5, 5);
    TSVectorImp<Tracked> sorted(5, 5);
    // Keys are added in ascending order, so key i sits at index i in the sorted vector as well.
    for (int i = 0; i < c.adds; ++i) {
      ASSERT_TRUE(counted.Add(Tracked(i)));
      ASSERT_TRUE(sorted.Add(Tracked(i)));
    }
    EXPECT_EQ(counted.GetCapacity(), c.capacity);
    EXPECT_EQ(sorted.GetCapacity(), c.capacity);
    EXPECT_EQ(counted.ItemCount(), c.adds);
    EXPECT_EQ(sorted.EndIndex(), c.adds);
    for (int i = 0; i < c.adds; ++i) {
      ASSERT_EQ(counted[static_cast<std::uint16_t>(i)].key, i);
      ASSERT_EQ(sorted[static_cast<std::uint16_t>(i)].key, i);
    }
  }
}

TEST_F(VectorTest, GrowRoundsToTheStepAndFailsWithoutOne) {
  // Whole steps are added to the present capacity until the request fits: 7 with step 4 goes to 11
  // for a request of 8. A request within the capacity, or a step of 0, returns false and changes
  // nothing. In the last row 0xFFF0 + 0x100 would need 17 bits, so the result is cut to 0xFFFF.
  const struct {
    std::uint16_t capacity, step, request;
    bool grows;
    std::uint16_t result;
  } kCases[] = {
      {5, 5, 6, true, 10},
      {5, 5, 10, true, 10},
      {5, 5, 11, true, 15},
      {5, 5, 5, false, 5},
      {5, 5, 3, false, 5},
      {5, 0, 6, false, 5},
      {0, 3, 1, true, 3},
      {7, 4, 8, true, 11},
      {0xFFF0, 0x100, 0xFFF1, true, 0xFFFF},  // the capacity never passes 16 bits
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " step " + std::to_string(c.step) + " to " +
                 std::to_string(c.request));
    TCVectorImp<int> v(c.capacity, c.step);
    // Written by index, so the count is still 0. The value survives only because growing carries
    // over slots up to the old capacity, not up to the count.
    if (c.capacity > 0) v[0] = 42;
    EXPECT_EQ(v.Grow(c.request), c.grows);
    EXPECT_EQ(v.GetCapacity(), c.result);
    if (c.capacity > 0) {
      EXPECT_EQ(v[0], 42);
    }
    for (std::uint32_t i = c.capacity; i < c.result; ++i) {
      ASSERT_EQ(v[static_cast<std::uint16_t>(i)], 0) << "fresh slot " << i;
    }
  }
}

TEST_F(VectorTest, GrowWithAnOffsetMovesTheOldElementsUp) {
  TCVectorImp<Tracked> v(3, 3);
  for (int i = 1; i <= 3; ++i) v[static_cast<std::uint16_t>(i - 1)] = Tracked(i);
  ASSERT_TRUE(v.Grow(4, 2));
  ASSERT_EQ(v.GetCapacity(), 6);
  // Capacity 3 with step 3 becomes 6, and the old slots 0 to 2 land at 2 to 4. The two slots in
  // front and the one behind hold default elements.
  const int expected[] = {0, 0, 1, 2, 3, 0};
  for (std::uint16_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].key, expected[i]) << i;

  TIVectorImp<Record> indirect(2);
  EXPECT_FALSE(indirect.Grow(4, 1)) << "a fixed vector has no step";
}

TEST_F(VectorTest, SortedAddIsStableAndOrders) {
  TSVectorImp<Tracked> v(5, 5);
  v.Add(Tracked(1, 0));  // A
  v.Add(Tracked(2, 0));  // B
  v.Add(Tracked(1, 1));  // A', equal to A
  EXPECT_EQ(Keys(v), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(Tags(v), (std::vector<int>{0, 1, 0}));

  const int more[] = {9, 0, 5, 2, 7, 2};
  // The tag is derived from the key, so both new 2s carry 12. The older 2 with tag 0 must stay
  // ahead of them.
  for (int k : more) v.Add(Tracked(k, 10 + k));
  EXPECT_EQ(Keys(v), (std::vector<int>{0, 1, 1, 2, 2, 2, 5, 7, 9}));
  EXPECT_EQ(Tags(v), (std::vector<int>{10, 0, 1, 0, 12, 12, 15, 17, 19}));
}

TEST_F(VectorTest, SortedAddOfAnElementItHoldsIsSafe) {
  TSVectorImp<Tracked> v(5, 5);
  for (int k : {5, 1, 3, 4, 2}) v.Add(Tracked(k));
  // The vector has to be full here, or the next Add would shift elements without growing.
  ASSERT_EQ(v.GetCapacity(), 5);
  v.Add(v[2]);  // a reference into the vector, while it grows and shifts
  EXPECT_EQ(Keys(v), (std::vector<int>{1, 2, 3, 3, 4, 5}));
}

TEST_F(VectorTest, BinaryFindFollowsTheBisection) {
  // The expected index is where halving the range lands. For seven elements the middle of 0 to 6
  // is 3, which already holds a 1, although the first 1 is at index 1.
  const struct {
    std::vector<int> contents;
    int key;
    std::uint16_t index;
  } kCases[] = {
      {{}, 1, VectorNotFound},
      {{4}, 4, 0},
      {{4}, 3, VectorNotFound},
      {{1, 2}, 1, 0},
      {{1, 2}, 2, 1},
      {{1, 2}, 0, VectorNotFound},
      {{1, 3, 5, 7, 9}, 9, 4},
      {{1, 3, 5, 7, 9}, 1, 0},
      {{1, 3, 5, 7, 9}, 4, VectorNotFound},
      {{1, 1, 1, 1, 1}, 1, 2},        // the first equal element the bisection meets
      {{0, 1, 1, 1, 1, 1, 1}, 1, 3},  // not the first of the equal ones
      {{0, 0, 0, 1}, 1, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " in " + std::to_string(c.contents.size()));
    TSVectorImp<Tracked> v(5, 5);
    for (int k : c.contents) v.Add(Tracked(k));
    EXPECT_EQ(v.Find(Tracked(c.key)), c.index);
    // For five equal elements a search from the front would give 0; the expected 2 through the
    // base reference shows that the bisection still runs.
    const TMCVectorImp<Tracked, TStandardAllocator>& base = v;
    EXPECT_EQ(base.Find(Tracked(c.key)), c.index) << "Find is virtual";
  }
}

TEST_F(VectorTest, BinaryFindComparesSparingly) {
  TSVectorImp<Tracked> empty;  // capacity 0: no storage at all
  Tracked::Reset();
  EXPECT_EQ(empty.Find(Tracked(1)), VectorNotFound);
  EXPECT_EQ(Tracked::comparisons, 0);

  TSVectorImp<Tracked> one(5, 5);
  one.Add(Tracked(7));
  // Drops whatever the Add above has counted, so that only the search is measured.
  Tracked::Reset();
  EXPECT_EQ(one.Find(Tracked(7)), 0);
  // Either operator counts, so a lone matching element must be settled by a single test.
  EXPECT_EQ(Tracked::comparisons, 1);
}

TEST_F(VectorTest, LinearFindReturnsTheFirstEqual) {
  TCVectorImp<Tracked> v(5, 5);
  for (int k : {3, 1, 3, 2}) v.Add(Tracked(k));
  // Index 2 holds a 3 as well; the search from the front stops at 0.
  EXPECT_EQ(v.Find(Tracked(3)), 0);
  EXPECT_EQ(v.Find(Tracked(2)), 3);
  EXPECT_EQ(v.Find(Tracked(9)), VectorNotFound);
}

TEST_F(VectorTest, InsertAt) {
  TCVectorImp<Tracked> v(5, 5);
  for (int k : {1, 2, 3}) v.Add(Tracked(k));
  EXPECT_TRUE(v.InsertAt(Tracked(9), 1));
  EXPECT_EQ(Keys(v), (std::vector<int>{1, 9, 2, 3}));
  // Slots 4 to 6 were never added, yet they now lie below the count of 8, so they show up as
  // default elements with key 0.
  EXPECT_TRUE(v.InsertAt(Tracked(8), 7));  // past the capacity: grows, count jumps to the index
  EXPECT_EQ(v.GetCapacity(), 10);
  EXPECT_EQ(Keys(v), (std::vector<int>{1, 9, 2, 3, 0, 0, 0, 8}));

  // With a step of 0 the vector cannot grow. The third insertion must be refused before anything
  // is shifted, which leaves 2, 1 in place.
  TCVectorImp<int> fixed(2, 0);
  EXPECT_TRUE(fixed.InsertAt(1, 0));
  EXPECT_TRUE(fixed.InsertAt(2, 0));
  EXPECT_FALSE(fixed.InsertAt(3, 0));
  EXPECT_EQ(fixed.ItemCount(), 2);
  EXPECT_EQ(fixed[0], 2);
  EXPECT_EQ(fixed[1], 1);
}

TEST_F(VectorTest, DirectRemoveAt) {
  TCVectorImp<Tracked> v(5, 5);
  for (int k : {1, 2, 3}) v.Add(Tracked(k));
  EXPECT_TRUE(v.RemoveAt(0));
  EXPECT_EQ(Keys(v), (std::vector<int>{2, 3}));
  EXPECT_TRUE(v.RemoveAt(1));  // the last used slot
  EXPECT_EQ(Keys(v), (std::vector<int>{2}));
  // Removing index 0 moved 2 and 3 down to slots 0 and 1. Removing the last used slot then only
  // lowers the count, so the 3 is still there.
  EXPECT_EQ(v[1].key, 3) << "a direct vacated slot keeps its value";
  EXPECT_TRUE(v.RemoveAt(4));  // between the count and the capacity: nothing changes
  EXPECT_EQ(v.ItemCount(), 1);
  EXPECT_FALSE(v.RemoveAt(5));  // not below the capacity
  EXPECT_EQ(v.ItemCount(), 1);
  EXPECT_EQ(v.GetCapacity(), 5);
}

TEST_F(VectorTest, IndirectRemoveAtAndClear) {
  TICVectorImp<Record> v(5, 5);
  Record* records[4];
  for (int i = 0; i < 4; ++i) {
    records[i] = new Record(i);
    ASSERT_TRUE(v.Add(records[i]));
  }
  EXPECT_TRUE(v.RemoveAt(3, false));  // the last used slot becomes null
  EXPECT_EQ(v.ItemCount(), 3);
  EXPECT_EQ(v[3], nullptr);
  EXPECT_EQ(Record::live, 4);
  // Removal with false only detaches the pointer, so the test has to delete the object itself.
  delete records[3];

  EXPECT_TRUE(v.RemoveAt(0, true));  // deletes the object, moves the rest down
  // Of the four records one was deleted by hand and one by the vector.
  EXPECT_EQ(Record::live, 2);
  EXPECT_EQ(v.ItemCount(), 2);
  EXPECT_EQ(v[0], records[1]);
  EXPECT_EQ(v[1], records[2]);
  EXPECT_EQ(v[2], nullptr);

  Record outside(77);
  v.InsertAt(&outside, 4);  // count jumps to 4 over null slots 2 and 3
  EXPECT_EQ(v.ItemCount(), 5);
  // The flag must be false, because this record is on the stack. It also has to leave before the
  // deleting Clear further down.
  EXPECT_TRUE(v.RemoveAt(4, false));
  EXPECT_EQ(v[4], nullptr);
  EXPECT_FALSE(v.RemoveAt(5, true));

  // Add reuses the first null slot at or after the count.
  v.Clear(false, 5, 2);
  EXPECT_EQ(v.ItemCount(), 4) << "Clear leaves the count";

  // The arguments are the delete flag, the end and the start. An end beyond the capacity covers
  // every slot.
  v.Clear(true, 0xFFFF, 0);    // deletes what remains and nulls every slot
  EXPECT_EQ(Record::live, 1);  // `outside` only
  for (std::uint16_t i = 0; i < v.GetCapacity(); ++i) EXPECT_EQ(v[i], nullptr);
}

TEST_F(VectorTest, IndirectAddSkipsOccupiedSlots) {
  TICVectorImp<Record> v(5, 5);
  Record a(1), b(2), c(3);
  v.InsertAt(&a, 0);
  v.InsertAt(&b, 1);
  v.RemoveAt(0, false);  // b moves to 0, count 1
  v.MakeEmpty();         // count 0, slot 0 still holds b
  // The count points at slot 0, which is occupied, so c goes into slot 1 and the count becomes 2.
  // That brings b back into the counted range.
  ASSERT_TRUE(v.Add(&c));
  EXPECT_EQ(v.ItemCount(), 2);
  EXPECT_EQ(v[0], &b);
  EXPECT_EQ(v[1], &c);
}

TEST_F(VectorTest, IndirectSortedAddAndFind) {
  TISVectorImp<Record> v(5, 5);
  Record a(1, 0), b(2, 0), a2(1, 1), c(0, 0), d(5, 0), e(3, 0);
  for (Record* r : {&a, &b, &a2, &c, &d, &e}) ASSERT_TRUE(v.Add(r));
  EXPECT_EQ(v.GetCapacity(), 10);
  // Equal records keep the order in which they were added, so a comes before a2.
  const Record* expected[] = {&c, &a, &a2, &b, &e, &d};
  for (std::uint16_t i = 0; i < 6; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  Record key(3);
  // The probe is a separate object, so the match is made on the records pointed to and not on the
  // addresses.
  EXPECT_EQ(v.Find(&key), 4);
  Record missing(4);
  EXPECT_EQ(v.Find(&missing), VectorNotFound);
  const TMICVectorImp<Record, TStandardAllocator>& linear = v;
  Record one(1);
  // The two records with key 1 are at indices 1 and 2; a search from the front gives the first of
  // them.
  EXPECT_EQ(linear.Find(&one), 1);
}

TEST_F(VectorTest, ForEachAndMatches) {
  TCVectorImp<Tracked> v(5, 5);
  for (int k : {4, 7, 4, 9}) v.Add(Tracked(k));
  int sum = 0;
  // The end is exclusive: the range 1 to 3 covers 7 and 4, which makes 11.
  v.ForEach([](Tracked& t, void* args) { *static_cast<int*>(args) += t.key; }, &sum, 1, 3);
  EXPECT_EQ(sum, 11);
  int wanted = 4;
  auto is = [](const Tracked& t, void* args) { return t.key == *static_cast<int*>(args) ? 1 : 0; };
  EXPECT_EQ(v.FirstMatch(is, &wanted, 0, 4), &v[0]);
  EXPECT_EQ(v.LastMatch(is, &wanted, 0, 4), &v[2]);
  EXPECT_EQ(v.FirstMatch(is, &wanted, 1, 2), nullptr);
  EXPECT_EQ(v.LastMatch(is, &wanted, 0, 0xFFFF), &v[2]) << "the end is cut to the capacity";

  TICVectorImp<Record> indirect(5, 5);
  Record r1(1), r2(2), r3(1);
  indirect.Add(&r1);
  indirect.InsertAt(&r2, 2);  // slot 1 stays null
  // The count is 3 after the insertion at index 2, so this goes to slot 3 and not into the gap.
  // The slots are then r1, null, r2, r3, null.
  indirect.Add(&r3);
  int visited = 0;
  indirect.ForEach([](Record*, void* args) { ++*static_cast<int*>(args); }, &visited, 0, 5);
  EXPECT_EQ(visited, 3) << "null slots are skipped";
  int one = 1;
  auto same = [](const Record* r, void* args) {
    return r->key == *static_cast<int*>(args) ? 1 : 0;
  };
  EXPECT_EQ(indirect.FirstMatch(same, &one, 0, 5), &r1);
  EXPECT_EQ(indirect.LastMatch(same, &one, 0, 5), &r3);
}

TEST_F(VectorTest, CopyAndAssignment) {
  TSVectorImp<Tracked> v(5, 5);
  for (int k : {3, 1, 2, 5, 4, 6}) v.Add(Tracked(k));
  // Adding to the sorted vector has already made copies; they must not count towards the copy
  // construction below.
  Tracked::Reset();
  TSVectorImp<Tracked> copy(v);
  EXPECT_EQ(Tracked::copies, 10) << "every slot up to the capacity is copied";
  EXPECT_EQ(copy.GetCapacity(), 10);
  EXPECT_EQ(Keys(copy), Keys(v));
  copy.Add(Tracked(0));
  EXPECT_EQ(v.ItemCount(), 6) << "the copy has its own storage";

  TSVectorImp<Tracked> target(20, 1);
  target.Add(Tracked(99));
  target = v;
  // Assignment takes over the capacity and step of the source, even though the target had room for
  // 20.
  EXPECT_EQ(target.GetCapacity(), 10);
  EXPECT_EQ(target.GrowthDelta(), 5);
  EXPECT_EQ(Keys(target), Keys(v));
  // Source and target are the same object here, so an assignment that released its storage before
  // reading from it would lose the elements.
  auto& self = target;
  target = self;
  EXPECT_EQ(Keys(target), Keys(v));

  TICVectorImp<Record> indirect(5, 5);
  Record r(1);
  indirect.Add(&r);
  TICVectorImp<Record> indirectCopy(indirect);
  EXPECT_EQ(indirectCopy[0], &r) << "pointers are copied, not the objects";
  EXPECT_EQ(Record::live, 1);
}

TEST_F(VectorTest, AddingStepByStepCostsLinearCopies) {
  // Growing five slots at a time must not copy the whole array each time: 65,535 additions
  // in increasing order stay within a few copies per element.
  TSVectorImp<Tracked> sorted(5, 5);
  TCVectorImp<Tracked> counted(5, 5);
  Tracked::Reset();
  const long n = VectorMaxSlots;
  for (long i = 0; i < n; ++i) {
    // Ascending keys always go to the end of the sorted vector, so no element has to be shifted
    // and the cost measured is that of growing.
    ASSERT_TRUE(sorted.Add(Tracked(static_cast<int>(i))));
    ASSERT_TRUE(counted.Add(Tracked(static_cast<int>(i))));
  }
  // Allows 12 operations per element for each of the two vectors. Copying everything at each of
  // 13,107 growths, about 32,768 elements on average, would come to some 429 million per vector
  // against a limit of about 1.6 million for both.
  EXPECT_LT(Tracked::copies + Tracked::constructions, 2 * 12 * n);
  EXPECT_EQ(sorted.GetCapacity(), VectorMaxSlots);

  // Full at 65,535: one more is refused and nothing changes.
  EXPECT_FALSE(sorted.Add(Tracked(-1)));
  EXPECT_FALSE(counted.Add(Tracked(-1)));
  EXPECT_FALSE(counted.InsertAt(Tracked(-1), 0));
  EXPECT_EQ(sorted.ItemCount(), VectorMaxSlots);
  EXPECT_EQ(counted.ItemCount(), VectorMaxSlots);
  // The refused insertion at index 0 must not have shifted anything, so the first key is still 0.
  EXPECT_EQ(sorted[0].key, 0);
  EXPECT_EQ(sorted[0xFFFE].key, 0xFFFE);
  EXPECT_EQ(sorted.Find(Tracked(0xFFFE)), 0xFFFE);
}

TEST_F(VectorTest, FixedLayersAnswerWithTheCapacity) {
  TVectorImp<Tracked> fixed(4);
  EXPECT_EQ(fixed.ItemCount(), 4);
  EXPECT_EQ(fixed.EndIndex(), 4);
  EXPECT_EQ(fixed.GrowthDelta(), 0);
  EXPECT_FALSE(fixed.Grow(8));
  TIVectorImp<Record> pointers(3);
  for (std::uint16_t i = 0; i < 3; ++i) EXPECT_EQ(pointers[i], nullptr);
  TCVectorImp<Tracked> counted(4, 2);
  const TVectorImpBase<Tracked, TStandardAllocator>& base = counted;
  // Called through the base, the counted vector still answers with its count of 0 and not with its
  // capacity of 4.
  EXPECT_EQ(base.ItemCount(), 0);
  EXPECT_EQ(base.GrowthDelta(), 2);
}

}  // namespace
}  // namespace torva
