/*
 * Creates the launcher directory, giving it an explicit protected DACL only when the process token
 * reports elevation. The SID and ACL buffers of PrivateSecurity must outlive the CreateDirectoryA
 * call, because the descriptor points into them. If the rights cannot be built, the directory is
 * created with default rights. If the system rejects Administrators as owner, a second descriptor
 * without an owner is built and tried.
 */
#include "base/PrivateDirectory.h"

#include <windows.h>

#include <vector>

#include "base/Handles.h"
#include "base/Log.h"
#include "base/ObjectSecurity.h"

namespace {

bool processElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Any failure to open or query the token counts as not elevated, so the directory then gets
    // default rights.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

// The descriptor of an elevated run's directory, with the memory it points into.
struct PrivateSecurity {
    std::vector<uint8_t> administrators, system, user, acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

    bool build(bool withOwner) {
        administrators = wellKnownSid(WinBuiltinAdministratorsSid);
        system = wellKnownSid(WinLocalSystemSid);
        user = processTokenSid(TokenUser);
        if (administrators.empty() || system.empty() || user.empty()) return false;
        // ACCESS_ALLOWED_ACE ends with the first DWORD of its SID, so each entry needs the header
        // minus that DWORD plus its SID's length; the buffer holds the ACL header and exactly
        // three such entries.
        const DWORD aceBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
        acl.resize(sizeof(ACL) + 3 * aceBase + administrators.size() + system.size() + user.size());
        auto* list = reinterpret_cast<ACL*>(acl.data());
        constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
            !AddAccessAllowedAceEx(list, ACL_REVISION, kInherit, FILE_ALL_ACCESS, administrators.data()) ||
            !AddAccessAllowedAceEx(list, ACL_REVISION, kInherit, FILE_ALL_ACCESS, system.data()) ||
            !AddAccessAllowedAceEx(list, ACL_REVISION, kInherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                   user.data()))
            return false;
        // SE_DACL_PROTECTED keeps the parent directory's inheritable entries from being added, so
        // only these three entries apply.
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return false;
        // The owner may always change the rights: with the user as owner, the
        // user's unelevated processes could; Administrators as owner leaves
        // that to elevated ones.
        if (withOwner && !SetSecurityDescriptorOwner(&descriptor, administrators.data(), FALSE)) return false;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        return true;
    }
};

}  // namespace

bool createLauncherDirectory(const std::string& path) {
    if (!processElevated()) return CreateDirectoryA(path.c_str(), nullptr) != 0;
    PrivateSecurity security;
    if (!security.build(true)) {
        logError(L"could not build the rights of the temporary directory (%d)", static_cast<int>(GetLastError()));
        return CreateDirectoryA(path.c_str(), nullptr) != 0;
    }
    if (CreateDirectoryA(path.c_str(), &security.attributes)) return true;
    // Only a rejected owner is retried; any other error returns false with GetLastError still set
    // by CreateDirectoryA.
    if (GetLastError() != ERROR_INVALID_OWNER) return false;
    // A token that may not make Administrators the owner keeps its own
    // default owner; the entries stay.
    PrivateSecurity withoutOwner;
    return withoutOwner.build(false) && CreateDirectoryA(path.c_str(), &withoutOwner.attributes) != 0;
}
