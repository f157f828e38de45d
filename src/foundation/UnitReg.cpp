#include "foundation/UnitReg.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace kamvor {

namespace {

std::recursive_mutex StoreLock;
std::unique_ptr<QSettings> Store;
bool Frozen = false;
// The settings path names something other than a regular file (a FIFO would
// block the start in open(), a device would be read for ever): the run goes on
// with defaults and keeps nothing.
bool Unusable = false;
bool Checked = false;

bool StoreUnusable() {
  if (!Checked) {
    Checked = true;
    struct stat st {};
    Unusable = ::stat(SettingsFileName().c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  }
  return Unusable;
}

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QSettings& OpenStore() {
  if (!Store) {
    Store = std::make_unique<QSettings>(QString::fromStdString(SettingsFileName()), QSettings::IniFormat);
    Store->setFallbacksEnabled(false);
  }
  return *Store;
}

}  // namespace

std::string SettingsRoot() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
}

std::string SettingsFileName() { return SettingsRoot() + "/" + std::string(SettingsKey); }

QSettings& SettingsRegistry() {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  return OpenStore();
}

void ReopenSettings() {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  Store.reset();
  Frozen = false;
  Checked = false;
}

std::string ReadSetting(std::string_view Name, std::string_view Default) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  // status() is deliberately not consulted: a malformed file reads as defaults
  // and is rewritten by the next write.
  if (StoreUnusable()) return std::string(Default);
  const QVariant v = OpenStore().value(Q(Name));
  if (v.typeId() != QMetaType::QString) return std::string(Default);
  return v.toString().toStdString();
}

void WriteSetting(std::string_view Name, std::string_view Value) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  if (Frozen || StoreUnusable()) return;
  QSettings& s = OpenStore();
  s.setValue(Q(Name), Q(Value));
  s.sync();
}

void DeleteSetting(std::string_view Name) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  if (Frozen || StoreUnusable()) return;
  QSettings& s = OpenStore();
  s.remove(Q(Name));
  s.sync();
}

bool ReadBoolSetting(std::string_view Name, bool Default) {
  const std::string v = ReadSetting(Name, "");
  if (v == "true") return true;
  if (v == "false") return false;
  return Default;
}

void WriteBoolSetting(std::string_view Name, bool Value) { WriteSetting(Name, Value ? "true" : "false"); }

std::int32_t ReadIntSetting(std::string_view Name, std::int32_t Default) {
  const std::string v = ReadSetting(Name, "");
  std::string_view s = v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return Default;
  return out;
}

void WriteIntSetting(std::string_view Name, std::int32_t Value) { WriteSetting(Name, std::to_string(Value)); }

Extended ReadFloatSetting(std::string_view Name, Extended Default) {
  return StrToFloatDot(ReadSetting(Name, ""), Default);
}

void ClearSettings() {
  std::lock_guard<std::recursive_mutex> lock(StoreLock);
  Frozen = true;
  if (StoreUnusable()) return;
  QSettings& s = OpenStore();
  s.clear();
  s.sync();
}

std::string DefaultCopyFolder() {
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos.toStdString();
  return QDir::homePath().toStdString();
}

}  // namespace kamvor
