// Settings store: string values in one per-user INI file
// ($XDG_CONFIG_HOME/kamvor-viewer/kamvor-viewer.ini, section [General]), with
// booleans, integers and reals stored as text.
//
// Every failure falls back to the caller's default and is never reported.
// Callers are on the main thread; the store guards itself all the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/UnitUtils.h"

class QSettings;

namespace kamvor {

// The file, relative to the user's configuration folder.
inline constexpr std::string_view SettingsKey = "kamvor-viewer/kamvor-viewer.ini";
// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::string SettingsRoot();
// SettingsRoot() + "/" + SettingsKey.
std::string SettingsFileName();
// The one settings object of the program (opened on first use).
QSettings& SettingsRegistry();
// Closes the store and opens it again at the current SettingsFileName(); also
// lifts the write freeze of ClearSettings. For tests and tools.
void ReopenSettings();

// A value that is missing or is not a string (a typed or list value a hand edit
// left behind) reads as Default; an existing empty string reads as ''.
std::string ReadSetting(std::string_view Name, std::string_view Default);
// Written to the file at once.
void WriteSetting(std::string_view Name, std::string_view Value);
void DeleteSetting(std::string_view Name);

// Exactly "true" or "false" (case-sensitive); anything else gives Default.
bool ReadBoolSetting(std::string_view Name, bool Default);
void WriteBoolSetting(std::string_view Name, bool Value);
// Decimal text within the 32-bit range; anything else gives Default.
std::int32_t ReadIntSetting(std::string_view Name, std::int32_t Default);
void WriteIntSetting(std::string_view Name, std::int32_t Value);
// "0.5" and "0,5" both read as 0.5 (StrToFloatDot). Callers write reals with
// FloatToStrDot through WriteSetting.
Extended ReadFloatSetting(std::string_view Name, Extended Default);

// Deletes every value. Further writes of this run are dropped, so a late write of
// the exiting instance cannot bring values back before the restart.
void ClearSettings();

// The default of "copyFolder": the user's videos folder when it exists, else home.
std::string DefaultCopyFolder();

}  // namespace kamvor
