// SPDX-License-Identifier: MIT
#include <torva/objtable.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace torva {
namespace {

// The tables only keep and compare addresses, so objects are stand-ins: addresses inside a
// buffer, two bytes apart so that "address plus one" keys never meet the next object's address.
std::vector<char> pool(2 * 70000);
TStreamableBase* Object(std::size_t i) {
  return reinterpret_cast<TStreamableBase*>(pool.data() + 2 * i);
}

std::vector<std::uint16_t> Numbers(const TPWrittenObjects& table) {
  std::vector<std::uint16_t> numbers;
  const auto& entries = table.GetEntries();
  for (std::uint16_t i = 0; i < entries.ItemCount(); ++i) numbers.push_back(entries[i].Number);
  return numbers;
}

TEST(WrittenObjects, NumbersFromOneAndFindsByAddress) {
  TPWrittenObjects table;
  EXPECT_EQ(table.GetLastNumber(), 0);
  EXPECT_EQ(table.FindObject(Object(1)), 0);
  ASSERT_TRUE(table.RegisterObject(Object(1)));
  EXPECT_EQ(table.GetLastNumber(), 1);
  EXPECT_EQ(table.FindObject(Object(1)), 1);
  EXPECT_EQ(table.FindObject(Object(2)), 0);
  EXPECT_EQ(table.FindObject(nullptr), 0);
}

TEST(WrittenObjects, WholeObjectsAndVirtualBasePartsHaveDifferentKeys) {
  TPWrittenObjects table;
  table.RegisterObject(Object(1));
  EXPECT_EQ(table.FindVB(Object(1)), 0);
  table.RegisterVB(Object(2));
  EXPECT_EQ(table.FindObject(Object(2)), 0);
  EXPECT_EQ(table.FindVB(Object(2)), 2) << "parts take numbers from the same sequence";
  table.RegisterObject(Object(3));
  EXPECT_EQ(table.FindObject(Object(3)), 3) << "one higher for the part in between";

  table.RegisterVB(Object(1));  // a part at the address of a whole object already there
  EXPECT_EQ(table.FindObject(Object(1)), 1);
  EXPECT_EQ(table.FindVB(Object(1)), 4);
}

TEST(WrittenObjects, EntriesStayInKeyOrderWhileGrowingByFive) {
  // Registered from the highest address down, so every addition moves the others.
  const struct {
    int registrations;
    std::uint16_t capacity;
  } kCases[] = {{1, 5}, {5, 5}, {6, 10}, {10, 10}, {11, 15}, {500, 500}, {501, 505}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.registrations) + " registrations");
    TPWrittenObjects table;
    for (int i = 0; i < c.registrations; ++i) {
      ASSERT_TRUE(table.RegisterObject(Object(static_cast<std::size_t>(c.registrations - i))));
    }
    EXPECT_EQ(table.GetEntries().GetCapacity(), c.capacity);
    EXPECT_EQ(table.GetEntries().ItemCount(), c.registrations);
    std::vector<std::uint16_t> expected;
    for (int n = c.registrations; n >= 1; --n) expected.push_back(static_cast<std::uint16_t>(n));
    EXPECT_EQ(Numbers(table), expected);
    for (int i = 1; i <= c.registrations; ++i) {
      ASSERT_EQ(table.FindObject(Object(static_cast<std::size_t>(i))), c.registrations - i + 1);
    }
    const auto& entries = table.GetEntries();
    EXPECT_EQ(entries[0].ObjectKey, reinterpret_cast<std::uintptr_t>(Object(1)) + 1);
  }
}

TEST(WrittenObjects, AnObjectRegisteredTwiceHasTwoEntries) {
  TPWrittenObjects table;
  table.RegisterObject(Object(5));
  table.RegisterObject(Object(7));
  table.RegisterObject(Object(5));
  EXPECT_EQ(Numbers(table), (std::vector<std::uint16_t>{1, 3, 2}));
  // Bisection over three entries meets the middle one first: the second entry of Object(5).
  EXPECT_EQ(table.FindObject(Object(5)), 3);
}

TEST(ObjectTables, RemoveAllRestartsBothNumberings) {
  TPWrittenObjects written;
  TPReadObjects read;
  for (std::size_t i = 1; i <= 7; ++i) {
    written.RegisterObject(Object(i));
    read.RegisterObject(Object(i));
  }
  ASSERT_EQ(written.GetEntries().GetCapacity(), 10);
  ASSERT_EQ(read.GetCapacity(), 10);
  written.RemoveAll();
  read.RemoveAll();
  EXPECT_EQ(written.GetLastNumber(), 0);
  EXPECT_EQ(written.FindObject(Object(3)), 0);
  EXPECT_EQ(read.ItemCount(), 1);
  EXPECT_EQ(read.Find(0), nullptr);
  EXPECT_EQ(written.GetEntries().GetCapacity(), 10) << "the storage stays";
  EXPECT_EQ(read.GetCapacity(), 10);

  written.RegisterObject(Object(9));
  read.RegisterObject(Object(9));
  EXPECT_EQ(written.FindObject(Object(9)), 1);
  EXPECT_EQ(read.Find(1), Object(9));
  EXPECT_EQ(read.Find(0), nullptr);
}

TEST(ReadObjects, SlotIsTheNumber) {
  TPReadObjects read;
  EXPECT_EQ(read.ItemCount(), 1);
  EXPECT_EQ(read.GetCapacity(), 5);
  EXPECT_EQ(read.Find(0), nullptr);
  EXPECT_FALSE(read.Holds(1));
  for (std::size_t i = 1; i <= 5; ++i) ASSERT_TRUE(read.RegisterObject(Object(i)));
  EXPECT_EQ(read.GetCapacity(), 10) << "the sixth slot grows the table by five";
  for (std::uint16_t n = 1; n <= 5; ++n) EXPECT_EQ(read.Find(n), Object(n));
  EXPECT_TRUE(read.Holds(5));
  EXPECT_FALSE(read.Holds(6));
  EXPECT_FALSE(read.Holds(0x10001)) << "a 32-bit number is not cut to 16 bits";
}

TEST(ObjectTables, OneObjectTooManyIsRefusedOnBothSides) {
  TPWrittenObjects written;
  TPReadObjects read;
  for (std::size_t i = 1; i <= TPWrittenObjects::MaxObjects; ++i) {
    ASSERT_TRUE(written.RegisterObject(Object(i)));
    ASSERT_TRUE(read.RegisterObject(Object(i)));
  }
  ASSERT_EQ(written.GetLastNumber(), 65534);
  ASSERT_EQ(read.ItemCount(), 65535);

  const TStreamableBase* extra = Object(TPWrittenObjects::MaxObjects + 1);
  EXPECT_FALSE(written.RegisterObject(extra));
  EXPECT_FALSE(written.RegisterVB(extra));
  EXPECT_FALSE(read.RegisterObject(Object(0)));
  // Nothing changed: no number used up, no entry added, every earlier number still right.
  EXPECT_EQ(written.GetLastNumber(), 65534);
  EXPECT_EQ(written.GetEntries().ItemCount(), 65534);
  EXPECT_EQ(written.FindObject(extra), 0);
  EXPECT_EQ(read.ItemCount(), 65535);
  for (std::size_t i : {std::size_t{1}, std::size_t{2}, std::size_t{40000}, std::size_t{65534}}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written.FindObject(Object(i)), i);
    EXPECT_EQ(read.Find(static_cast<std::uint16_t>(i)), Object(i));
  }

  // A seek (RemoveAll) makes room again.
  written.RemoveAll();
  read.RemoveAll();
  EXPECT_TRUE(written.RegisterObject(extra));
  EXPECT_TRUE(read.RegisterObject(Object(1)));
  EXPECT_EQ(written.FindObject(extra), 1);
  EXPECT_EQ(read.Find(1), Object(1));
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// The table against the plain sorted vector it stands for, on registrations in scrambled and in
// ascending address order with many repeats (objects written by value more than once), parts
// mixed in, and a RemoveAll after each round: same entries, same capacity, same answer for every
// lookup.
TEST(WrittenObjects, AnswersAsTheSortedVectorWould) {
  TPWrittenObjects table;
  TSVectorImp<TPWrittenObjects::TPWObj> reference(5, 5);
  std::uint16_t reference_last = 0;
  std::uint32_t seed = 12345;
  auto next_random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  auto reference_find = [&](std::uintptr_t key) -> std::uint16_t {
    const std::uint16_t i = reference.Find(TPWrittenObjects::TPWObj(key, 0));
    return i == VectorNotFound ? 0 : reference[i].Number;
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto& entries = table.GetEntries();
    ASSERT_EQ(entries.ItemCount(), reference.ItemCount());
    ASSERT_EQ(entries.GetCapacity(), reference.GetCapacity());
    for (std::uint16_t i = 0; i < reference.ItemCount(); ++i) {
      ASSERT_EQ(entries[i].ObjectKey, reference[i].ObjectKey) << i;
      ASSERT_EQ(entries[i].Number, reference[i].Number) << i;
    }
    for (std::size_t i = 0; i < 400; ++i) {
      const std::uintptr_t whole = reinterpret_cast<std::uintptr_t>(Object(i)) + 1;
      ASSERT_EQ(table.FindObject(Object(i)), reference_find(whole)) << "object " << i;
      ASSERT_EQ(table.FindVB(Object(i)), reference_find(whole - 1)) << "part " << i;
    }
  };
  // Rounds in scrambled order, and one in address order (each object as a part, then three
  // times whole), which keeps the entries sorted as they come.
  const struct {
    int registrations;
    bool ascending;
  } rounds[] = {{3000, false}, {1600, true}, {700, false}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.ascending ? "ascending" : "scrambled");
    for (int r = 0; r < round.registrations; ++r) {
      const std::uint32_t pick = round.ascending ? 0 : next_random();
      TStreamableBase* object =
          Object(round.ascending ? static_cast<std::size_t>(r / 4) : pick % 300);
      const bool part = round.ascending ? r % 4 == 0 : pick % 17 == 0;
      ASSERT_TRUE(part ? table.RegisterVB(object) : table.RegisterObject(object));
      const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(object) + (part ? 0 : 1);
      ++reference_last;
      reference.Add(TPWrittenObjects::TPWObj(key, reference_last));
      if (r % 500 == 0) check("during");
    }
    ASSERT_EQ(table.GetLastNumber(), reference_last);
    check("after a round");
    table.RemoveAll();
    reference.MakeEmpty();
    reference_last = 0;
    check("after RemoveAll");
  }
}

}  // namespace
}  // namespace torva
