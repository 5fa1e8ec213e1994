/*
 * Builds the texts and records that the service natives hand to the service control manager: the
 * dependency multi-string, the local system account name and the restart failure actions.
 */
#include "ServiceRules.h"

#include <cwchar>

std::optional<std::wstring> dependencyMultiString(const wchar_t* list) {
    std::wstring result;
    if (list != nullptr) {
        const wchar_t* item = list;
        for (const wchar_t* p = list;; ++p) {
            if (*p == L',' || *p == L'\0') {
                // Empty items, such as the one between the commas of "a,,b" or the one after a
                // trailing comma, add nothing.
                if (p > item) {
                    result.append(item, p);
                    result.push_back(L'\0');
                }
                if (*p == L'\0') break;
                item = p + 1;
            }
        }
    }
    // The final NUL; an empty list is two NULs.
    if (result.empty()) result.push_back(L'\0');
    result.push_back(L'\0');
    // The size counts every NUL; for example, "a,b" gives a\0b\0\0, which is 5 units.
    if (result.size() > kDependencyBufferUnits) return std::nullopt;
    return result;
}

const wchar_t* serviceAccountName(const wchar_t* account) {
    if (account != nullptr &&
        (std::wcscmp(account, L"NT AUTHORITY\\System") == 0 || std::wcscmp(account, L"NT AUTHORITY\\LocalSystem") == 0)) {
        return L"LocalSystem";
    }
    return account;
}

RestartFailureActions restartFailureActions(bool restart, int32_t delayMilliseconds) {
    RestartFailureActions record;
    // Without restart, the record keeps count 0 and a zeroed slot.
    if (restart) {
        record.count = 1;
        record.slots[0] = {kServiceActionRestart, static_cast<uint32_t>(delayMilliseconds)};
    }
    return record;
}
