// Translation tables: the built-in English and Russian tables, the start-up
// language choice and the lookup of a text by key.
//
// The tables are built once at start and never change afterwards; the current
// language is switched on the main thread and read by the file manager thread,
// so it is atomic and every lookup reads it once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kamvor {

// What a "\n" in a table value becomes. Texts are shown, never stored, so they
// use the platform's line break.
inline constexpr std::string_view TranslateLineBreak = "\n";

struct TLangEntry {
  std::string Key;    // lower case
  std::string Value;  // UTF-8
};

// One translation table. Texts stay UTF-8: CodePage, CharSet and SystemID are
// parsed for the file format and applied by nothing.
class TLang {
 public:
  TLang() = default;
  // Parses a whole table text (UTF-8, optional BOM, any CR/LF line ends).
  explicit TLang(std::string_view Text) { Create(Text); }
  void Create(std::string_view Text);

  // The value of the first entry whose key equals Key without regard to ASCII
  // case; '' when there is none.
  std::string Lookup(std::string_view Key) const;

  std::int32_t CodePage = 0;
  std::int32_t CharSet = 0;
  std::int32_t SystemID = 0;
  std::string LangID;
  std::string LangName;
  std::vector<TLangEntry> Entries;
};

// Index 0 is English, the fallback; index 1 Russian.
extern std::vector<TLang> Languages;
extern std::atomic<std::int32_t> CurrentLanguage;

// The text of Key in the current table, else in English, else Key itself.
std::string Translate(std::string_view Key);

// The ISO 639-1 code of the user's interface language from the environment
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG as gettext reads them); '' for the C locale.
std::string SystemLanguageCode();
// "ru_RU.UTF-8" gives "ru", "pt-BR" gives "pt", "C" and "POSIX" give ''.
std::string LanguageCodeFromLocale(std::string_view Locale);

// Builds both built-in tables and picks the start language: the first table
// with a system identifier whose LangID equals SystemLang, else English.
void InitLanguages(std::string_view SystemLang);
inline void InitLanguages() { InitLanguages(SystemLanguageCode()); }

}  // namespace kamvor
