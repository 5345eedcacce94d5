/*
 * Reads the local clock and turns it into seconds that keep counting across midnight, through one
 * shared clock state that counts a new day each time the hour falls between two readings.
 * WallSeconds and WaitWallSeconds both read through that state, so a midnight is only counted if
 * some reading falls on each side of it. The rest formats a reading as date and time stamps and
 * builds the run line from those stamps.
 */
#include "wall_clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "fixed_format.h"

ClockState& ProgramClock() {
  static ClockState clock;
  return clock;
}

int32_t WallSecondsAt(ClockState& clock, int h, int mi, int s) {
  // Example: previous hour 23, now 0:00:05, so DayCount becomes 1 and the result is (0 + 24) *
  // 3600 + 5 = 86405.
  if (h < clock.LastHour) clock.DayCount += 1;
  clock.LastHour = h;
  return (h + 24 * clock.DayCount) * 3600 + 60 * mi + s;
}

LocalDateTime ReadLocalDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // to_time_t drops the fraction of a second, so the milliseconds come from the epoch count
  // instead.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

int32_t WallSeconds() {
  const LocalDateTime now = ReadLocalDateTime();
  return WallSecondsAt(ProgramClock(), now.hour, now.minute, now.second);
}

void WaitWallSeconds(int32_t seconds) {
  const int32_t start = WallSeconds();
  // Each reading goes through the shared state, so the difference stays positive across midnight.
  while (WallSeconds() - start < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string WeekdayName(int day, int month, int year) {
  static const char* const kNames[7] = {"Saturday",  "Sunday",   "Monday", "Tuesday",
                                        "Wednesday", "Thursday", "Friday"};
  // Zeller counts January and February as months 13 and 14 of the year before. For 1 Jan 2000:
  // month 13, year 1999, K 99, J 19, h = 259 % 7 = 0, which gives Saturday.
  if (month < 3) {
    month += 12;
    year -= 1;
  }
  const int K = year % 100;
  const int J = year / 100;
  const int h = (day + (26 * (month + 1)) / 10 + K + K / 4 + J / 4 + 5 * J) % 7;
  return kNames[(h + 7) % 7];
}

void StampDateTime(const LocalDateTime& now, std::string& date, std::string& time) {
  char d[32], t[32];
  std::snprintf(d, sizeof d, "%04d%02d%02d", now.year, now.month, now.day);
  std::snprintf(t, sizeof t, "%02d%02d%02d.%03d", now.hour, now.minute, now.second,
                now.millisecond);
  date = LeftJustify(d, 12);
  time = LeftJustify(t, 12);
}

std::string RunTimeLine(bool finished, const std::string& date, const std::string& time) {
  // The fields are parsed only for the weekday; the printed date takes the stamp's text directly.
  const int year = std::atoi(date.substr(0, 4).c_str());
  const int month = std::atoi(date.substr(4, 2).c_str());
  const int day = std::atoi(date.substr(6, 2).c_str());
  return std::string("Run ") + (finished ? "finished" : "started ") + " date = " +
         WeekdayName(day, month, year) + " " + date.substr(6, 2) + "/" + date.substr(4, 2) +
         "/" + date.substr(0, 4) + ", Time = " + time.substr(4, 2) + "/" + time.substr(2, 2) +
         "/" + time.substr(0, 2);
}
