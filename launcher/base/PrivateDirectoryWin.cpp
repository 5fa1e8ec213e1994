#include "base/PrivateDirectory.h"

#include <windows.h>

#include <vector>

#include "base/Handles.h"
#include "base/Log.h"

namespace {

bool processElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

std::vector<uint8_t> processUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<uint8_t> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

std::vector<uint8_t> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// The descriptor of an elevated run's directory, with the memory it points into.
struct PrivateSecurity {
    std::vector<uint8_t> administrators, system, user, acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

    bool build(bool withOwner) {
        administrators = wellKnownSid(WinBuiltinAdministratorsSid);
        system = wellKnownSid(WinLocalSystemSid);
        user = processUserSid();
        if (administrators.empty() || system.empty() || user.empty()) return false;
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
    if (GetLastError() != ERROR_INVALID_OWNER) return false;
    // A token that may not make Administrators the owner keeps its own
    // default owner; the entries stay.
    PrivateSecurity withoutOwner;
    return withoutOwner.build(false) && CreateDirectoryA(path.c_str(), &withoutOwner.attributes) != 0;
}
