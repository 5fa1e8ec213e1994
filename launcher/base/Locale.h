// The user's locale as a Java-style locale string ("en", "de_CH", "no_NO_NY"):
// it selects the localized messages of the configuration block and feeds the
// user.language and user.country options of the JVM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The language part of the detected locale (always set after detection) and the
// country part (set only for a five-character "ll_CC" locale).
extern std::string& localeLanguage;
extern std::string& localeCountry;

struct LocaleRow {
    uint16_t languageId;
    const char* locale;
};
// Rows keyed by a primary language id first, then by full language ids, ascending.
const std::vector<LocaleRow>& localeTable();

// Scans the arguments for -Dsun.locale.formatasdefault=...; the last one wins.
bool formatAsDefaultRequested(const std::vector<std::wstring>& args);
// The locale string for a language id: its own row, else the row of its primary
// language (low 10 bits), else "en".
std::string localeForLanguageId(uint16_t languageId);
// Records localeLanguage and localeCountry from a locale string.
void recordLocaleParts(const std::string& locale);

// Windows layer: the whole detection with its log lines; args may be null.
std::string detectLocale(const std::vector<std::wstring>* args);
