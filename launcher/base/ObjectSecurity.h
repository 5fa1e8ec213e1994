// Security descriptors for the objects through which the launcher's own
// processes talk to each other (the channel pipe between installer processes,
// the start-up mailslot of the first instance), and the SIDs they are made of.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// A copy of one SID of the process token: TokenUser (the account) or
// TokenOwner (the default owner of new objects, Administrators in an elevated
// administrator's token). Empty when the token cannot be read.
std::vector<uint8_t> processTokenSid(TOKEN_INFORMATION_CLASS which);

// A well-known SID of this machine (SYSTEM, Administrators). Empty on failure.
std::vector<uint8_t> wellKnownSid(WELL_KNOWN_SID_TYPE type);

// Security attributes with a DACL of three entries, each with full control of
// the object: one SID of the process token (TokenUser or TokenOwner), SYSTEM
// and Administrators. Nothing for Everyone or the anonymous account, whom the
// default descriptors of pipes and mailslots let in, so another user of the
// machine cannot open the object.
class OwnSideSecurity {
public:
    explicit OwnSideSecurity(TOKEN_INFORMATION_CLASS principal);
    OwnSideSecurity(const OwnSideSecurity&) = delete;
    OwnSideSecurity& operator=(const OwnSideSecurity&) = delete;
    // Null when the descriptor could not be built (the last error says why):
    // the caller then makes no object rather than one with default rights.
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

private:
    std::vector<uint8_t> principal_, system_, administrators_, acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};
