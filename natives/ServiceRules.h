// Text rules of the service natives that need no Windows: the dependency list
// as the multi-string the service control manager takes, and the names of the
// local system account. Portable, so that they are unit-tested natively.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The dependency buffer holds this many UTF-16 units, terminators included.
inline constexpr std::size_t kDependencyBufferUnits = 8192;

// Turns "a,b,,c," into the multi-string "a\0b\0c\0\0": every non-empty item
// between commas (not trimmed) followed by a NUL, then a final NUL. A null or
// empty list gives two NULs. The returned text holds every NUL of the
// multi-string in its characters (so data() points at a complete
// multi-string). Nothing when the multi-string would not fit the buffer of
// kDependencyBufferUnits units.
std::optional<std::wstring> dependencyMultiString(const wchar_t* list);

// The account to configure for a service: exactly "NT AUTHORITY\System" or
// "NT AUTHORITY\LocalSystem" (case matters) becomes "LocalSystem"; every other
// account, null included, stays as given.
const wchar_t* serviceAccountName(const wchar_t* account);
