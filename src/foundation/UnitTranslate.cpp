/*
 * Parses translation tables and answers text lookups by key. InitLanguages loads the built-in
 * tables, replaces Languages and picks the index in CurrentLanguage, usually from the code
 * SystemLanguageCode takes from the environment. Translate then reads that index once and searches
 * the chosen table, next table 0, and at last falls back to the key. Only the index is atomic, so
 * InitLanguages has to finish before another thread translates.
 */
#include "foundation/UnitTranslate.h"

#include <charconv>
#include <cstdlib>

#include "foundation/UnitUtils.h"

namespace kamvor {

std::vector<TLang> Languages;
std::atomic<std::int32_t> CurrentLanguage{0};

namespace {

bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Start of the last UTF-8 code point of a non-empty text (a stray continuation
// byte counts as one character of its own).
std::size_t LastCodePointStart(std::string_view s) {
  // For "aя" (bytes 61 D1 8F) the scan steps back from 8F to D1, a two-byte lead; 1 + 2 equals the
  // size, so 1 is returned. It looks at no more than four bytes.
  std::size_t i = s.size() - 1;
  std::size_t stop = s.size() >= 4 ? s.size() - 4 : 0;
  while (i > stop && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  unsigned char lead = static_cast<unsigned char>(s[i]);
  std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + len != s.size()) return s.size() - 1;  // malformed: drop one byte
  return i;
}

std::string ExpandLineBreaks(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash before any other character, or at the very end, is copied as it stands.
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
      out += TranslateLineBreak;
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::int32_t IntOrZero(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  // from_chars takes no leading plus, hence its removal above. Trailing characters make the whole
  // value 0: "12x" does not read as 12.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
  return v;
}

}  // namespace

void TLang::Create(std::string_view Text) {
  *this = TLang();
  std::string text(Text);
  // The BOM becomes three blanks, which Trim then removes; otherwise it would stick to the first
  // key.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.replace(0, 3, "   ");

  TArrayString lines;
  // 1000 is a starting size and no limit, since the array grows as needed. Empty lines are not
  // kept.
  SplitToArray(text, MakeCharSet("\r\n"), false, lines, 1000);
  for (const std::string& raw : lines) {
    std::string_view line = Trim(raw);
    std::size_t keyEnd = line.find_first_of("\t ");
    std::string_view key = line.substr(0, keyEnd);
    std::string_view value;
    if (keyEnd != std::string_view::npos) {
      std::size_t valueStart = line.find_first_not_of("\t ", keyEnd);
      if (valueStart != std::string_view::npos) value = line.substr(valueStart);
    }
    // After an opening quote the last character is dropped whatever it is: "OK" in quotes gives
    // OK. Blanks inside the quotes survive, and a lone quote leaves an empty value, so the line is
    // skipped.
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      if (!value.empty()) value = value.substr(0, LastCodePointStart(value));
    }
    if (key.empty() || value.empty()) continue;
    Entries.push_back({LowerAscii(key), ExpandLineBreaks(value)});
  }

  // The header fields are ordinary entries, so they can be read only once all lines are parsed.
  CodePage = IntOrZero(Lookup("LangCodePage"));
  CharSet = IntOrZero(Lookup("LangCharSet"));
  SystemID = IntOrZero(Lookup("LangSystemID"));
  LangID = Lookup("LangID");
  LangName = Lookup("LangName");
}

std::string TLang::Lookup(std::string_view Key) const {
  const std::string key = LowerAscii(Key);
  for (const TLangEntry& e : Entries)
    if (e.Key == key) return e.Value;
  return {};
}

std::string Translate(std::string_view Key) {
  const std::int32_t current = CurrentLanguage.load(std::memory_order_relaxed);
  std::string value;
  if (current >= 0 && static_cast<std::size_t>(current) < Languages.size())
    value = Languages[static_cast<std::size_t>(current)].Lookup(Key);
  // With index 0 current, this search would only repeat the one above.
  if (value.empty() && current != 0 && !Languages.empty()) value = Languages[0].Lookup(Key);
  if (value.empty()) value = Key;
  return value;
}

std::string LanguageCodeFromLocale(std::string_view Locale) {
  std::size_t end = Locale.find_first_of("_.@-:");
  std::string code = LowerAscii(Locale.substr(0, end));
  if (code == "c" || code == "posix") return {};
  // One character outside a-z, such as a digit, rejects the whole code.
  for (char c : code)
    if (c < 'a' || c > 'z') return {};
  return code;
}

std::string SystemLanguageCode() {
  auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  // The first non-empty variable decides alone: LC_ALL=C gives '' even when LANG names a language.
  std::string_view locale = env("LC_ALL");
  if (locale.empty()) locale = env("LC_MESSAGES");
  if (locale.empty()) locale = env("LANG");
  std::string code = LanguageCodeFromLocale(locale);
  // LANGUAGE lists preferences, but gettext ignores it under the C locale.
  if (code.empty()) return code;
  std::string_view prefs = env("LANGUAGE");
  // Unusable items are passed over, so ":ru:en" gives "ru".
  while (!prefs.empty()) {
    std::size_t colon = prefs.find(':');
    std::string first = LanguageCodeFromLocale(prefs.substr(0, colon));
    if (!first.empty()) return first;
    if (colon == std::string_view::npos) break;
    prefs.remove_prefix(colon + 1);
  }
  return code;
}

void InitLanguages(std::string_view SystemLang) {
  std::vector<TLang> tables;
  tables.emplace_back(LoadRCData("translate_en.txt"));
  tables.emplace_back(LoadRCData("translate_ru.txt"));
  Languages = std::move(tables);
  std::int32_t chosen = 0;
  const std::string lang = LowerAscii(SystemLang);
  for (std::size_t i = 0; i < Languages.size(); ++i) {
    // A table without a system identifier (English) is never chosen by the system.
    if (Languages[i].SystemID != 0 && !lang.empty() && Languages[i].LangID == lang) {
      chosen = static_cast<std::int32_t>(i);
      break;
    }
  }
  CurrentLanguage.store(chosen);
}

}  // namespace kamvor
