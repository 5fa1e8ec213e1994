// Text rules of the service natives that need no Windows: the dependency list
// as the multi-string the service control manager takes, and the names of the
// local system account. Portable, so that they are unit-tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One failure action as the service control manager takes it (SC_ACTION).
inline constexpr uint32_t kServiceActionNone = 0;
inline constexpr uint32_t kServiceActionRestart = 1;
struct ServiceAction {
    uint32_t type = kServiceActionNone;
    uint32_t delayMilliseconds = 0;
};

// The failure actions of setRestartServiceConfig0 (SERVICE_FAILURE_ACTIONS):
// no reset period and, with restart set, one restart after the delay;
// without it, no action at all. The action array handed over is always
// slots (never null): with a null array the manager ignores the count and
// keeps whatever actions the service had, so clearing would do nothing.
struct RestartFailureActions {
    uint32_t resetPeriod = 0;
    uint32_t count = 0;  // actions in force
    ServiceAction slots[1] = {};
};
RestartFailureActions restartFailureActions(bool restart, int32_t delayMilliseconds);
