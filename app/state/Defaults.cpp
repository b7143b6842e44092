/*
 * Keeps settings as key and value pairs, in an INI file through QSettings or in a std::map, and
 * reads them back as typed values. Each store locks its own mutex for one call at a time, so a
 * read followed by a write is not one atomic step. The typed readers and the learnt copy speeds go
 * through the Defaults interface and so work alike on both stores.
 */
#include "app/state/Defaults.h"

#include <QSettings>
#include <cmath>

namespace vantrel {
namespace {

class SettingsFile : public Defaults {
 public:
  explicit SettingsFile(const std::string& path) : settings_(QString::fromStdString(path), QSettings::IniFormat) {}

  QVariant value(const QString& key) const override {
    const std::lock_guard guard(mutex_);
    return settings_.value(key);
  }
  void setValue(const QString& key, const QVariant& value) override {
    const std::lock_guard guard(mutex_);
    settings_.setValue(key, value);
    // On disk at once: a crash right after must find what was written.
    settings_.sync();
  }
  void remove(const QString& key) override {
    const std::lock_guard guard(mutex_);
    settings_.remove(key);
    settings_.sync();
  }

 private:
  // Mutable because the const value() has to lock it too.
  mutable std::mutex mutex_;
  QSettings settings_;
};

// Reading and learning both build the key here, so they cannot drift apart: drive "Backup" gives
// "speed Backup".
QString speedKey(const std::string& drive) { return QStringLiteral("speed ") + QString::fromStdString(drive); }

}  // namespace

std::shared_ptr<Defaults> settingsFile(const std::string& path) { return std::make_shared<SettingsFile>(path); }

QVariant MemoryDefaults::value(const QString& key) const {
  const std::lock_guard guard(mutex_);
  const auto found = values_.find(key);
  // The invalid QVariant matches no type the readers accept, so a missing key ends in their
  // fallback.
  return found == values_.end() ? QVariant() : found->second;
}

void MemoryDefaults::setValue(const QString& key, const QVariant& value) {
  const std::lock_guard guard(mutex_);
  values_[key] = value;
}

void MemoryDefaults::remove(const QString& key) {
  const std::lock_guard guard(mutex_);
  values_.erase(key);
}

bool readBool(const Defaults& defaults, const QString& key, bool fallback) {
  const QVariant value = defaults.value(key);
  // The type is tested before converting because QVariant::toBool() would turn a text such as
  // "yes" into true.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // The INI form keeps a Boolean as its word; "1", "yes" or anything else is not one.
  if (value.typeId() == QMetaType::QString) {
    if (value.toString() == QStringLiteral("true")) return true;
    if (value.toString() == QStringLiteral("false")) return false;
  }
  return fallback;
}

double readDouble(const Defaults& defaults, const QString& key, double fallback) {
  const QVariant value = defaults.value(key);
  bool number = false;
  double read = 0;
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      read = value.toDouble(&number);
      break;
    case QMetaType::QString:
      // Text must be a number as a whole: " 12.5 " reads as 12.5, while "12 MB" leaves `number`
      // false.
      read = value.toString().trimmed().toDouble(&number);
      break;
    default:
      break;
  }
  return number && std::isfinite(read) ? read : fallback;
}

double learnedSpeed(const Defaults& defaults, const std::string& drive) {
  return readDouble(defaults, speedKey(drive), 0);
}

void learnSpeed(Defaults& defaults, const std::string& drive, double bytesPerSecond) {
  defaults.setValue(speedKey(drive), bytesPerSecond);
}

}  // namespace vantrel
