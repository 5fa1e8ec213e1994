// Readable names of the configuration ids, so that an installer description
// and the inspector's output can be read without the id table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cvlpack {

// Where the launcher reads an id from.
enum class IdSection {
    Narrow,  // 8-bit entries (integers, 8-bit texts, 8-bit texts widened)
    Wide,    // UTF-16 entries only
    Either,  // messages: UTF-16 first, the 8-bit entry as fallback
};

// The readable name of an id, or "" for an id without one.
std::string idName(int32_t id);

// The id of a readable name, or nothing for an unknown name.
std::optional<int32_t> idForName(const std::string& name);

// Where the launcher reads a named id from; nothing for ids the launcher does
// not know.
std::optional<IdSection> idSection(int32_t id);

// A key of the description: a decimal id ("122", "-5") or a readable name
// ("mainClass"). Fails with a one-line message for anything else.
bool parseIdKey(const std::string& key, int32_t& id, std::string& error);

}  // namespace cvlpack
