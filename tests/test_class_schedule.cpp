#include "class_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {
// Units with the given class windows (ClassWin(u, 1), ClassWin(u, 2)).
UnitTables Windows(const std::vector<std::pair<int32_t, int32_t>>& windows) {
  UnitTables t;
  t.NumUnits = static_cast<int32_t>(windows.size());
  t.ClassWin = IndexTable<int32_t>(1, std::max(t.NumUnits, 1), 1, 2, 0);
  for (int32_t u = 1; u <= t.NumUnits; ++u) {
    t.ClassWin(u, 1) = windows[u - 1].first;
    t.ClassWin(u, 2) = windows[u - 1].second;
  }
  return t;
}

using Classes = std::vector<int32_t>;
}  // namespace

// Windows clipped to the classes 0..5; an empty window holds no class.
TEST(ClassSchedule, ClassesAndTheirUnits) {
  const ClassSchedule s(Windows({{0, 2}, {1, 1}, {4, 7}, {-2, 0}, {3, 2}}), 5, 8);
  EXPECT_EQ(s.Active(), (Classes{0, 1, 2, 4, 5}));
  const std::vector<Classes> units = {{1, 4}, {1, 2}, {1}, {}, {3}, {3}};
  for (int32_t k = 0; k <= 5; ++k) EXPECT_EQ(s.UnitsOf(k), units[k]) << "class " << k;
}

// Before the classes are timed: 2N + 1 rows and half a row per unit and
// generation (8 generations); once every class with units has a time, the
// times; a class without a time leaves the estimates.
TEST(ClassSchedule, CostsBeforeAndAfterTiming) {
  ClassSchedule s(Windows({{0, 2}, {1, 1}, {4, 4}}), 4, 8);
  EXPECT_EQ(s.Cost(100, 1), 101.0 + 2 * 4.0);
  EXPECT_EQ(s.Cost(100, 4), 101.0 + 4.0);
  const double partly[] = {1.5, 0.0, 2.0, 9.0, 3.0};  // class 1 not timed
  s.RecordSeconds(partly);
  EXPECT_FALSE(s.Timed());
  EXPECT_EQ(s.Cost(100, 1), 109.0);
  const double all[] = {1.5, 0.5, 2.0, 0.0, 3.0};  // class 3 has no units
  s.RecordSeconds(all);
  EXPECT_TRUE(s.Timed());
  EXPECT_EQ(s.Cost(100, 1), 0.5);
  EXPECT_EQ(s.Cost(100, 4), 3.0);
}

// Costs 5, 1, 4, 3, 3 on two processes, worked by hand: 0 (5) to rank 0,
// 2 (4) to rank 1, 3 (3; before 4 among equals) to rank 1 (load 4), 4 (3)
// to rank 0 (load 5 against 7), 1 (1) to rank 1 (8 against 7); and the
// costliest-first order with its ties in place.
TEST(ClassSchedule, CostliestClassToTheLeastLoadedProcess) {
  ClassSchedule s(Windows({{0, 4}}), 4, 1);
  const double seconds[] = {5.0, 1.0, 4.0, 3.0, 3.0};
  s.RecordSeconds(seconds);
  std::vector<double> cost;
  EXPECT_EQ(s.CostliestFirst({0, 1, 2, 3, 4}, 0, cost), (Classes{0, 2, 3, 4, 1}));
  EXPECT_EQ(cost, (std::vector<double>{5.0, 1.0, 4.0, 3.0, 3.0}));
  EXPECT_EQ(s.ClassesOfRank(0, 0, 2), (Classes{0, 4}));
  EXPECT_EQ(s.ClassesOfRank(0, 1, 2), (Classes{1, 2, 3}));
  EXPECT_EQ(s.ClassesOfRank(0, 0, 1), (Classes{0, 1, 2, 3, 4}));
  // More processes than classes: the last ones get none.
  EXPECT_EQ(s.ClassesOfRank(0, 5, 6), Classes{});
}

// Every class with units goes to exactly one process, before the classes
// are timed and after.
TEST(ClassSchedule, EveryClassHasOneProcess) {
  std::vector<std::pair<int32_t, int32_t>> windows;
  for (int32_t u = 1; u <= 60; ++u) {
    const int32_t lo = (u * 7) % 13;
    windows.push_back({lo, lo + u % 3});
  }
  windows.push_back({20, 20});  // beyond the classes
  ClassSchedule s(Windows(windows), 12, 8);
  Classes with_units;
  for (int32_t k = 0; k <= 12; ++k) {
    if (std::any_of(windows.begin(), windows.end(),
                    [k](auto w) { return w.first <= k && k <= w.second; })) {
      with_units.push_back(k);
    }
  }
  ASSERT_EQ(s.Active(), with_units);
  for (int timed = 0; timed < 2; ++timed) {
    if (timed == 1) {
      std::vector<double> seconds;
      for (int32_t k = 0; k <= 12; ++k) seconds.push_back(0.1 + (k * 5) % 7);
      s.RecordSeconds(seconds.data());
      ASSERT_TRUE(s.Timed());
    }
    for (int32_t procs = 1; procs <= 4; ++procs) {
      Classes all;
      for (int32_t rank = 0; rank < procs; ++rank) {
        const Classes mine = s.ClassesOfRank(300, rank, procs);
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(all.end(), mine.begin(), mine.end());
      }
      std::sort(all.begin(), all.end());
      EXPECT_EQ(all, with_units) << procs << " processes, timed " << timed;
    }
  }
}

TEST(ClassSchedule, ModeByThreadsTwoNAndClasses) {
  using Mode = ClassSchedule::Mode;
  const struct {
    int32_t threads, two_n;
    size_t mine;
    Mode mode;
  } cases[] = {
      {1, 100, 50, Mode::kOneThread}, {2, 4000, 6, Mode::kSideBySide},
      {2, 4000, 5, Mode::kShared},    {2, 4001, 100, Mode::kShared},
      {4, 200, 12, Mode::kSideBySide}, {4, 200, 11, Mode::kShared},
      {2, 200, 0, Mode::kShared},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassSchedule::ChooseMode(c.threads, c.two_n, c.mine), c.mode)
        << c.threads << " threads, 2N " << c.two_n << ", " << c.mine << " classes";
  }
}
