/*
 * Builds the SIDs and the DACL for OwnSideSecurity. processTokenSid and wellKnownSid each return
 * an owned copy of a SID. The constructor writes the three SIDs into an ACL held in acl_ and
 * points descriptor_ and attributes_ at it, so the attributes are usable only while the object
 * lives. A failing step returns early and leaves ready_ false.
 */
#include "base/ObjectSecurity.h"

#include "base/Handles.h"

std::vector<uint8_t> processTokenSid(TOKEN_INFORMATION_CLASS which) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    DWORD size = 0;
    // This first call only asks for the needed size; a size of 0 means the token could not be
    // read.
    GetTokenInformation(token.get(), which, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), which, buffer.data(), size, &size)) return {};
    PSID sid = nullptr;
    if (which == TokenUser) sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    else if (which == TokenOwner) sid = reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (sid == nullptr || !IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // sid points into buffer, which is freed on return, so the SID is copied out.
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

OwnSideSecurity::OwnSideSecurity(TOKEN_INFORMATION_CLASS principal)
    : principal_(processTokenSid(principal)),
      system_(wellKnownSid(WinLocalSystemSid)),
      administrators_(wellKnownSid(WinBuiltinAdministratorsSid)) {
    if (principal_.empty() || system_.empty() || administrators_.empty()) return;
    std::vector<uint8_t>* const sids[] = {&principal_, &system_, &administrators_};
    DWORD size = sizeof(ACL);
    // Each entry takes an ACCESS_ALLOWED_ACE less its SidStart field, where the SID begins, plus
    // the SID itself. Example: 8 bytes for the ACL header, then 8 + 28 for a 28-byte account SID,
    // 8 + 12 for SYSTEM and 8 + 16 for Administrators, 88 bytes in all.
    for (const auto* sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid->size());
    acl_.resize(size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, size, ACL_REVISION)) return;
    for (auto* sid : sids)
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid->data())) return;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
        return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
}
