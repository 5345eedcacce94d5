#pragma once
#include <cstdint>
#include <string>

// Program-wide state of the wall clock: the hour of the previous reading and
// the number of readings at which the hour was found to have fallen.
struct ClockState {
  int32_t LastHour = 0;
  int32_t DayCount = 0;
};

// The state shared by every reading that this program makes.
ClockState& ProgramClock();

// The reading rule: a fall of the hour since the previous reading counts a
// new day. Returns (h + 24 * DayCount) * 3600 + 60 * mi + s.
int32_t WallSecondsAt(ClockState& clock, int h, int mi, int s);

// Local wall-clock time in whole seconds, read by the rule above.
int32_t WallSeconds();

// Waits until WallSeconds has advanced by at least `seconds` from its value
// at the call. Sleeps between readings instead of spinning.
void WaitWallSeconds(int32_t seconds);

// Local date and time as the programs print them.
struct LocalDateTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalDateTime ReadLocalDateTime();

// The weekday of a date by Zeller's congruence ("Saturday" ... "Friday").
std::string WeekdayName(int day, int month, int year);

// A clock reading as the date stamp ("YYYYMMDD" + 4 blanks) and the time
// stamp ("hhmmss.sss" + 2 blanks).
void StampDateTime(const LocalDateTime& now, std::string& date, std::string& time);

// "Run started  date = ..." or "Run finished date = ..." from those stamps.
std::string RunTimeLine(bool finished, const std::string& date, const std::string& time);
