// The configuration read from the launcher's own overlay: two process-wide maps
// filled once, read through typed accessors. An absent id reads as empty text or 0.
// Ids are named in ConfigIds.h (configInt(ConfigId::launcherKind)).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern std::map<int, std::string>& narrowConfig;
extern std::map<int, std::wstring>& wideConfig;
// File position just behind the configuration block, where the payload records begin.
extern uint32_t configEnd;

// At most capacity - 1 bytes of the 8-bit value; a longer value is cut and the
// truncation logged ("ERROR: config string %d truncated (%d %d)").
std::string configString(int id, size_t capacity);
// The whole 8-bit value.
std::string configStringCopy(int id);
// True when the block carries an 8-bit entry for the id (an empty one included).
bool configHasString(int id);
// strtol base 10 of the value (read with capacity 6000).
int configInt(int id);
// The UTF-16 value or "".
std::wstring configWide(int id);
// The 8-bit value widened byte by byte, cut to capacity - 1 units.
std::wstring configWideFromNarrow(int id, size_t capacity);
// configWide, else configWideFromNarrow with capacity 6000.
std::wstring configMessage(int id);

// Windows layer: reads the header and block of the own executable, applies the
// locale groups, sets configEnd and guiErrors. Ends the launcher on a bad block.
void readConfigBlock(const std::vector<std::wstring>& args);
