#include "AccountSidWin.h"

#include <sddl.h>

#include <string>
#include <utility>

namespace {

// Buffer sizes of the account-name lookup: the SID in bytes, the domain in
// UTF-16 units.
constexpr DWORD kSidBufferBytes = 8192;
constexpr DWORD kDomainBufferUnits = 8192;

}  // namespace

HMODULE advapiModule() { return GetModuleHandleW(L"advapi32.dll"); }

TextSid sidFromAccountText(const wchar_t* account) {
    TextSid sid;
    // A null account names no one and is not looked up (the lookup would
    // resolve it to some account of the machine and grant that one rights).
    if (account == nullptr) return sid;
    const HMODULE advapi = advapiModule();
    const auto convert = advapi != nullptr ? CVL_PROC_ADDRESS(advapi, ConvertStringSidToSidW) : nullptr;
    if (convert == nullptr) return sid;
    PSID converted = nullptr;
    if (convert(account, &converted)) {
        sid.memory().reset(converted);
        return sid;
    }
    UniqueLocal buffer(LocalAlloc(LPTR, kSidBufferBytes));
    if (!buffer) return sid;
    DWORD sidBytes = kSidBufferBytes;
    std::wstring domain(kDomainBufferUnits, L'\0');
    DWORD domainUnits = kDomainBufferUnits;
    SID_NAME_USE use{};
    if (LookupAccountNameW(nullptr, account, buffer.get(), &sidBytes, domain.data(), &domainUnits, &use)) {
        sid.memory() = std::move(buffer);
    }
    return sid;
}
