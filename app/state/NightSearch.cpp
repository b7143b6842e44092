/*
 * Reads and writes the night search settings in Defaults and words them for display. Reading
 * checks each hour and falls back to NightHours' own defaults, while each store function writes
 * one key and checks nothing, so an hour out of range is caught only at the next read.
 */
#include "app/state/NightSearch.h"

#include <cmath>

namespace vantrel {
namespace {

const QString kNightKey = QStringLiteral("night");
const QString kFromKey = QStringLiteral("nightFrom");
const QString kToKey = QStringLiteral("nightTo");

int readHour(const Defaults& defaults, const QString& key, int fallback) {
  // Read as a double so that 6.5 is seen as not whole and gives the fallback, rather than being
  // cut to 6.
  const double value = readDouble(defaults, key, fallback);
  if (value < 0 || value > 23 || value != std::floor(value)) return fallback;
  return static_cast<int>(value);
}

}  // namespace

NightHours readNightHours(const Defaults& defaults) {
  const NightHours fallback;
  return {.night = readBool(defaults, kNightKey, fallback.night),
          .from = readHour(defaults, kFromKey, fallback.from),
          .to = readHour(defaults, kToKey, fallback.to)};
}

void storeNight(Defaults& defaults, bool night) { defaults.setValue(kNightKey, night); }
void storeNightFrom(Defaults& defaults, int hour) { defaults.setValue(kFromKey, hour); }
void storeNightTo(Defaults& defaults, int hour) { defaults.setValue(kToKey, hour); }

QString hourLabel(int hour) {
  // Noon: 12 % 12 is 0, so it shows as 12.
  const int onClock = hour % 12 == 0 ? 12 : hour % 12;
  return QString::number(onClock) + (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString nightDetail(const NightHours& hours) {
  return QStringLiteral("From ") + hourLabel(hours.from) + QStringLiteral(" until ") + hourLabel(hours.to) +
         QStringLiteral(". The hours are on the Other folders page");
}

}  // namespace vantrel
