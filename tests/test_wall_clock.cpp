#include <gtest/gtest.h>

#include <vector>

#include "wall_clock.h"

namespace {

// A sequence of clock readings (h, mi, s) and the values they must return,
// each sequence on a fresh clock state.
struct Reading {
  int h, mi, s;
  int32_t seconds;
};

TEST(WallSecondsAt, ReadingSequences) {
  const struct {
    const char* name;
    std::vector<Reading> readings;
  } cases[] = {
      {"midnight adds a day", {{23, 59, 59, 86399}, {0, 0, 5, 86405}}},
      {"first reading at midnight counts no day", {{0, 0, 0, 0}, {0, 0, 1, 1}}},
      {"first reading late in the day counts no day", {{13, 5, 7, 47107}}},
      {"same hour and rising hours count nothing",
       {{9, 0, 0, 32400}, {9, 59, 59, 35999}, {10, 0, 0, 36000}, {23, 0, 0, 82800}}},
      // Daylight saving ends: at 03:10 the clock is set back to 02:10.
      {"any fall of the hour counts a day",
       {{3, 10, 0, 11400}, {2, 10, 0, 94200}, {2, 50, 0, 96600}}},
      {"several midnights", {{22, 0, 0, 79200}, {1, 0, 0, 90000}, {23, 0, 0, 169200},
                             {0, 30, 0, 174600}}},
      // A day without a reading is not seen: 10:00 then 11:00 a day later.
      {"a missed day is not noticed", {{10, 0, 0, 36000}, {11, 0, 0, 39600}}},
  };
  for (const auto& c : cases) {
    ClockState clock;
    for (const Reading& r : c.readings) {
      EXPECT_EQ(WallSecondsAt(clock, r.h, r.mi, r.s), r.seconds)
          << c.name << " at " << r.h << ":" << r.mi << ":" << r.s;
      EXPECT_EQ(clock.LastHour, r.h) << c.name;
    }
  }
}

TEST(WallSecondsAt, CountsDaysInTheState) {
  ClockState clock;
  WallSecondsAt(clock, 23, 0, 0);
  WallSecondsAt(clock, 0, 0, 0);
  WallSecondsAt(clock, 5, 0, 0);
  WallSecondsAt(clock, 4, 0, 0);
  EXPECT_EQ(clock.DayCount, 2);
  EXPECT_EQ(clock.LastHour, 4);
}

TEST(WallSeconds, ReadsTheProgramClock) {
  const LocalDateTime now = ReadLocalDateTime();
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  const int32_t a = WallSeconds();
  const int32_t b = WallSeconds();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);  // a fall of the hour between them only adds a day
  // The reading is (hour + 24 * days) * 3600 + minutes and seconds.
  EXPECT_EQ((b / 3600) % 24, ProgramClock().LastHour);
  EXPECT_EQ(b / 86400, ProgramClock().DayCount);
}

TEST(WeekdayName, ZellersCongruence) {
  const struct { int d, m, y; const char* name; } cases[] = {
      {14, 12, 2026, "Monday"}, {1, 1, 2000, "Saturday"},  {29, 2, 2024, "Thursday"},
      {1, 3, 2100, "Monday"},   {31, 12, 1999, "Friday"},  {4, 7, 1776, "Thursday"},
      {3, 1, 2027, "Sunday"},
  };
  for (const auto& c : cases) EXPECT_EQ(WeekdayName(c.d, c.m, c.y), c.name) << c.d << c.m << c.y;
}

}  // namespace
