#pragma once

#include <QString>

#include "app/state/Defaults.h"

namespace vantrel {

// Whether the other folders are searched at night, and the hours of the night, as the
// user's settings keep them ("night", "nightFrom", "nightTo"). Any thread.
struct NightHours {
  bool night = true;
  int from = 20;  // the hour the night begins, 0 to 23
  int to = 6;     // the hour it ends, 0 to 23

  friend bool operator==(const NightHours&, const NightHours&) = default;
};

// A stored value of another kind, or an hour outside 0 to 23 or not whole, reads as its default.
NightHours readNightHours(const Defaults& defaults);
void storeNight(Defaults& defaults, bool night);
void storeNightFrom(Defaults& defaults, int hour);
void storeNightTo(Defaults& defaults, int hour);

// An hour on the 12-hour clock: 0 → "12 AM", 13 → "1 PM".
QString hourLabel(int hour);
// "From 8 PM until 6 AM. The hours are on the Other folders page" (no full stop).
QString nightDetail(const NightHours& hours);

}  // namespace vantrel
