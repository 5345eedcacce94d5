#include "wall_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

ClockState& ProgramClock() {
  static ClockState clock;
  return clock;
}

int32_t WallSecondsAt(ClockState& clock, int h, int mi, int s) {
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
  while (WallSeconds() - start < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
