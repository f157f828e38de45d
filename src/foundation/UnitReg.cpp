#include "foundation/UnitReg.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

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

// The text after "Name=" in the [General] section (or before any section),
// blanks around it removed; the last such line wins, as in the INI reader.
std::optional<std::string> RawIniValue(const std::string& File, std::string_view Name) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return std::nullopt;
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
    return t;
  };
  std::optional<std::string> found;
  bool general = true;
  for (std::string line; std::getline(in, line);) {
    const std::string_view t = trim(line);
    if (!t.empty() && t.front() == '[') {
      general = t == "[General]";
      continue;
    }
    const std::size_t eq = t.find('=');
    if (!general || eq == std::string_view::npos || trim(t.substr(0, eq)) != Name) continue;
    found = std::string(trim(t.substr(eq + 1)));
  }
  return found;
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
  if (v.typeId() == QMetaType::QString) return v.toString().toStdString();
  if (!v.isValid()) return std::string(Default);
  // The INI reader turns a hand-typed "0,5" into a list (and "@..." into other
  // types): every value is a string here, so the line is read as it stands.
  const std::optional<std::string> raw = RawIniValue(SettingsFileName(), Name);
  return raw ? *raw : std::string(Default);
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
