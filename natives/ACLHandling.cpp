// Native of com/corvolane/runtime/installer/platform/win32/ACLHandling: grants
// a trustee access to a file or registry key by merging one inheritable entry
// into the object's discretionary ACL. Its three diagnostics go to standard
// output.
#include <windows.h>

#include <aclapi.h>
#include <jni.h>

#include <cstdio>
#include <string>

#include "AccountRules.h"
#include "AccountSidWin.h"
#include "base/Handles.h"
#include "JniHelpers.h"
#include "base/WinText.h"

namespace {

// The trustee's SID: allocated for the fixed groups, from the account text for
// type 3.
struct TrusteeSidOwner {
    // Exactly one of the two owners is filled by makeTrusteeSid; get() prefers the allocated SID
    // and returns null when neither was filled.
    UniqueAllocatedSid allocated;
    TextSid fromText;
    PSID get() const { return allocated ? allocated.get() : fromText.get(); }
};

// Follows the rule from trusteeSid. For example, type 1 gives authority 5 and sub-authority 11, so
// the SID is S-1-5-11. Type 3 converts the account text instead, and a null account leaves both
// owners empty.
TrusteeSidOwner makeTrusteeSid(int trusteeType, const WideText& account) {
    TrusteeSidOwner owner;
    const TrusteeSid rule = trusteeSid(trusteeType);
    if (rule.fromAccountText) {
        owner.fromText = sidFromAccountText(account.get());
        return owner;
    }
    // The six authority bytes are big-endian, and only the last one comes from the rule, so
    // authority 5 becomes {0,0,0,0,0,5}.
    SID_IDENTIFIER_AUTHORITY authority{{0, 0, 0, 0, 0, rule.authority}};
    // The SID gets one sub-authority and the other seven are passed as zero. If the call fails,
    // the owner stays empty and get() returns null.
    AllocateAndInitializeSid(&authority, 1, rule.subAuthority, 0, 0, 0, 0, 0, 0, 0, owner.allocated.put());
    return owner;
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ACLHandling_addACE(
    JNIEnv* env, jclass, jstring objectPath, jboolean registryObject, jboolean read, jboolean write, jboolean execute,
    jboolean all, jint trusteeType, jstring account) {
    const WideText path = toWideString(env, objectPath);
    if (path.get() == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return JNI_FALSE;
    }
    const WideText accountText = toWideString(env, account);
    // For example, read plus execute gives 0x80000000 | 0x20000000 = 0xA0000000.
    const DWORD mask = aceAccessMask(read, write, execute, all);
    const SE_OBJECT_TYPE objectType = registryObject ? SE_REGISTRY_KEY : SE_FILE_OBJECT;

    const TrusteeSidOwner sid = makeTrusteeSid(trusteeType, accountText);
    // If no SID could be made, the call fails before the object's security is read or changed.
    if (sid.get() == nullptr) return JNI_FALSE;

    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // oldDacl points into descriptor, so descriptor must stay alive until SetEntriesInAclW below
    // has used it.
    const DWORD readStatus = GetNamedSecurityInfoW(path.get(), objectType, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                   &oldDacl, nullptr, &descriptor);
    // The owner is taken before the status check, so the descriptor is released on every return
    // path.
    const UniqueLocal descriptorOwner(descriptor);
    if (readStatus != ERROR_SUCCESS) {
        const std::string pathText = toCodePageText(GetACP(), path.text(), "?", nullptr);
        std::printf("GetNamedSecurityInfo Error %u %s\n", static_cast<unsigned>(readStatus), pathText.c_str());
        std::fflush(stdout);
        return JNI_FALSE;
    }

    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = mask;
    // GRANT_ACCESS adds these rights to whatever the trustee already holds rather than replacing
    // its entries.
    entry.grfAccessMode = GRANT_ACCESS;
    // With these flags, files and subcontainers created later inherit the entry.
    entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.Trustee.pMultipleTrustee = nullptr;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID the name field carries the PSID itself, so sid must outlive the merge.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid.get());

    PACL newDacl = nullptr;
    // The merge builds a separate ACL and leaves oldDacl unchanged. newDaclOwner frees the new
    // one.
    const DWORD mergeStatus = SetEntriesInAclW(1, &entry, oldDacl, &newDacl);
    const UniqueLocal newDaclOwner(newDacl);
    if (mergeStatus != ERROR_SUCCESS) {
        std::printf("SetEntriesInAcl Error %u\n", static_cast<unsigned>(mergeStatus));
        std::fflush(stdout);
        return JNI_FALSE;
    }

    // SetNamedSecurityInfoW takes a non-const path, so a writable copy is passed.
    std::wstring pathCopy = path.text();
    const DWORD storeStatus = SetNamedSecurityInfoW(pathCopy.data(), objectType, DACL_SECURITY_INFORMATION, nullptr,
                                                    nullptr, newDacl, nullptr);
    if (storeStatus != ERROR_SUCCESS) {
        std::printf("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(storeStatus));
        std::fflush(stdout);
        return JNI_FALSE;
    }
    return JNI_TRUE;
}
