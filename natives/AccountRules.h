// Text and number rules of the account and ACL natives that need no Windows:
// the well-known service accounts, built-in (local alias) SIDs, the forms of
// an account name, the access mask and trustee of an added ACL entry, and the
// coded result texts of user creation. Portable, so that they are unit-tested
// natively.
#pragma once

#include <cstdint>
#include <string>

// "NT AUTHORITY\System", "...\LocalService" or "...\NetworkService" for
// exactly "S-1-5-18", "S-1-5-19" or "S-1-5-20"; null for any other SID text.
const wchar_t* wellKnownServiceAccount(const wchar_t* sid);

// A SID text that starts with "S-1-5-32-" names a built-in (local alias)
// account, whose name lives on the local machine rather than in a domain.
bool isBuiltinAccountSid(const wchar_t* sid);

// The account name of a looked-up SID: the name alone when asked for, else
// "domain\name", or ".\name" for built-in accounts and an empty domain.
std::wstring accountNameText(const wchar_t* sid, const std::wstring& domain, const std::wstring& name, bool nameOnly);

// The domain to log an account on with: "." for built-in accounts and an empty
// domain, else the domain.
std::wstring logonDomain(const wchar_t* sid, const std::wstring& domain);

// GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and GENERIC_ALL, one bit per flag.
std::uint32_t aceAccessMask(bool read, bool write, bool execute, bool all);

// The SID of an ACL entry's trustee by its type: 3 is the account given by
// text; 1 Authenticated Users (S-1-5-11); 5 the authority 2 with the
// sub-authority 547; any other type Everyone (S-1-1-0).
struct TrusteeSid {
    bool fromAccountText;       // type 3: the SID comes from the account text
    std::uint8_t authority;     // the last byte of the identifier authority
    std::uint32_t subAuthority; // the one sub-authority
};
TrusteeSid trusteeSid(int trusteeType);

// The coded failure texts of user creation: "stage status", or with the
// failing field "2 status index", or "5" alone.
enum class AddUserStage { CreateGroup = 1, CreateUser = 2, ReadUser = 3, AddToGroup = 4, UserSidText = 5, ReadGroup = 6 };
std::wstring addUserFailureText(AddUserStage stage, std::uint32_t status);
std::wstring addUserFailureText(AddUserStage stage, std::uint32_t status, std::uint32_t parameterIndex);
// "userSid" or, with the group's SID, "userSid groupSid true|false".
std::wstring addUserResultText(const std::wstring& userSid, const std::wstring* groupSid, bool groupCreated);
