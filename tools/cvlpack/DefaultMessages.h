// The texts an installer shows when its description gives none: every message
// the launchers can show in English, and translations of them as locale
// groups. A description's own texts always win over these.
#pragma once

#include "overlay/OverlayFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cvlpack {

struct DefaultText {
    int32_t id;
    const char* text;  // UTF-8
};

struct DefaultLanguage {
    const char* language;               // English name, for reports
    std::vector<const char*> prefixes;  // its locale groups; none: the main UTF-16 entries
    std::vector<DefaultText> texts;     // in ascending order of id
};

// English first (the main entries), then the translations.
const std::vector<DefaultLanguage>& defaultLanguages();

struct DefaultsUsed {
    std::vector<int32_t> ids;            // messages that got the English default
    std::vector<std::string> prefixes;   // locale groups added, in file order
    bool any() const { return !ids.empty(); }
};

// Adds defaults for every message that the main entries do not give (as a
// UTF-16 entry, or for the messages read with an 8-bit fallback as an 8-bit
// entry too): the English text behind the description's UTF-16 entries, and
// translations of those messages only, as locale groups placed before the
// description's own groups. A text the description gives in its main entries
// is thus never replaced by a translation, and its own groups, read later,
// override the default ones.
DefaultsUsed addDefaultMessages(overlay::ConfigEntries& entries, std::vector<overlay::LocaleGroup>& groups);

// One line for the build's report: which ids and locale groups were defaulted.
std::string defaultsLine(const DefaultsUsed& used);

// Whether an entry holds the default text: a main UTF-16 entry (empty prefix,
// `inGroup` false) the English one, a group entry that of the group's language.
bool isDefaultText(bool inGroup, const std::string& prefix, int32_t id, const std::wstring& value);

}  // namespace cvlpack
