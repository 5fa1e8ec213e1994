/*
 * Implements the portable rules declared in AccountRules.h through fixed tables, prefix matching
 * on SID text, string assembly and a bit mask. No state is shared, and each result depends only on
 * the arguments. The failure texts build on each other: the three-argument form appends the field
 * index to the two-argument one.
 */
#include "AccountRules.h"

#include <cwchar>

namespace {

struct WellKnownAccount {
    const wchar_t* sid;
    const wchar_t* name;
};

constexpr WellKnownAccount kServiceAccounts[] = {
    {L"S-1-5-18", L"NT AUTHORITY\\System"},
    {L"S-1-5-19", L"NT AUTHORITY\\LocalService"},
    {L"S-1-5-20", L"NT AUTHORITY\\NetworkService"},
};

// The prefix is compared over its length without the NUL, so any text beginning with these nine
// characters counts as built-in, and shorter text does not.
constexpr wchar_t kBuiltinPrefix[] = L"S-1-5-32-";

// Status values are printed as the signed numbers the natives hand back.
std::wstring signedText(std::uint32_t value) { return std::to_wstring(static_cast<std::int32_t>(value)); }

}  // namespace

const wchar_t* wellKnownServiceAccount(const wchar_t* sid) {
    if (sid == nullptr) return nullptr;
    for (const WellKnownAccount& account : kServiceAccounts) {
        if (std::wcscmp(sid, account.sid) == 0) return account.name;
    }
    return nullptr;
}

bool isBuiltinAccountSid(const wchar_t* sid) {
    return sid != nullptr && std::wcsncmp(sid, kBuiltinPrefix, std::wcslen(kBuiltinPrefix)) == 0;
}

std::wstring accountNameText(const wchar_t* sid, const std::wstring& domain, const std::wstring& name, bool nameOnly) {
    if (nameOnly) return name;
    // For example, domain "HOST" and name "svc" give "HOST\svc" for an ordinary SID. A built-in
    // SID or an empty domain gives ".\svc". nameOnly overrides both.
    if (!isBuiltinAccountSid(sid) && !domain.empty()) return domain + L"\\" + name;
    return L".\\" + name;
}

std::wstring logonDomain(const wchar_t* sid, const std::wstring& domain) {
    if (isBuiltinAccountSid(sid) || domain.empty()) return L".";
    return domain;
}

// Each flag sets one of the top four bits, so all false gives 0 and all true gives 0xF0000000.
std::uint32_t aceAccessMask(bool read, bool write, bool execute, bool all) {
    std::uint32_t mask = 0;
    if (read) mask |= 0x80000000u;
    if (write) mask |= 0x40000000u;
    if (execute) mask |= 0x20000000u;
    if (all) mask |= 0x10000000u;
    return mask;
}

TrusteeSid trusteeSid(int trusteeType) {
    switch (trusteeType) {
    case 1: return {false, 5, 11};
    case 3: return {true, 0, 0};
    case 5: return {false, 2, 0x223};
    // Every type other than 1, 3 and 5, including 0 and negatives, falls through to authority 1
    // with sub-authority 0.
    default: return {false, 1, 0};
    }
}

std::wstring addUserFailureText(AddUserStage stage, std::uint32_t status) {
    const std::wstring code = std::to_wstring(static_cast<int>(stage));
    // Stage 5 carries no status. Any other stage prints the status as signed, so (CreateUser,
    // 0xFFFFFFFF) gives "2 -1".
    if (stage == AddUserStage::UserSidText) return code;
    return code + L" " + signedText(status);
}

std::wstring addUserFailureText(AddUserStage stage, std::uint32_t status, std::uint32_t parameterIndex) {
    // For example, (CreateUser, 87, 3) gives "2 87 3".
    return addUserFailureText(stage, status) + L" " + signedText(parameterIndex);
}

std::wstring addUserResultText(const std::wstring& userSid, const std::wstring* groupSid, bool groupCreated) {
    if (groupSid == nullptr) return userSid;
    // With a group SID the result reads, for example, "U G true"; without one it is the user SID
    // alone.
    return userSid + L" " + *groupSid + (groupCreated ? L" true" : L" false");
}
