// SIDs of the account natives: owners for the ways a SID is made, and the SID
// of an account given as text (a SID string, or else an account name), shared
// by ACLHandling.addACE and Win32UserInfo.setLsaAccountRight0.
#pragma once

#include <windows.h>

#include "base/Handles.h"

using UniqueAllocatedSid = UniqueAny<PSID, &FreeSid, kNullHandle>;  // AllocateAndInitializeSid

// A SID from ConvertStringSidToSidW or from an account-name lookup, both
// released with LocalFree.
class TextSid {
public:
    PSID get() const { return memory_.get(); }
    explicit operator bool() const { return static_cast<bool>(memory_); }
    UniqueLocal& memory() { return memory_; }

private:
    UniqueLocal memory_;
};

// The loaded advapi32.dll (never loaded here: the process imports it).
HMODULE advapiModule();

// The SID of an account text: converted with ConvertStringSidToSidW (looked up
// at run time) or, when the conversion fails, looked up as an account name on
// the local system. Empty for a null text, when ConvertStringSidToSidW is
// missing or when both fail.
TextSid sidFromAccountText(const wchar_t* account);
