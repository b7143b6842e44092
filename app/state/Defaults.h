#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel {

// The user's settings file, behind a small interface so that tests keep theirs in memory.
// Thread-safe.
class Defaults {
 public:
  virtual ~Defaults() = default;
  // An invalid value when nothing is stored under `key`.
  virtual QVariant value(const QString& key) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  virtual void remove(const QString& key) = 0;
};

// The INI file at `path`, read once when made and written back at each change.
std::shared_ptr<Defaults> settingsFile(const std::string& path);

// In memory only: tests, and places that must not touch the user's settings.
class MemoryDefaults : public Defaults {
 public:
  QVariant value(const QString& key) const override;
  void setValue(const QString& key, const QVariant& value) override;
  void remove(const QString& key) override;

 private:
  mutable std::mutex mutex_;
  std::map<QString, QVariant> values_;
};

// Typed readers: a value of another kind (the INI file keeps every value as text, and
// people edit it) reads as `fallback`.
bool readBool(const Defaults& defaults, const QString& key, bool fallback);
// Only finite numbers count.
double readDouble(const Defaults& defaults, const QString& key, double fallback);

// The copy speed learnt for a destination drive, in bytes per second, under "speed "
// followed by the drive's name: 0 when none was learnt (or the value is not a number).
double learnedSpeed(const Defaults& defaults, const std::string& drive);
void learnSpeed(Defaults& defaults, const std::string& drive, double bytesPerSecond);

}  // namespace vantrel
