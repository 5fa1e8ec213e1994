/*
 * Checks the pure rules of AccountRules.h against tables: which SID texts name a well-known
 * service account, how an account name and its logon domain are built from a SID and a domain,
 * which bits an ACE mask gets, which SID each trustee type selects, and the texts reported for
 * add-user failures and results. Every table loop runs each row under SCOPED_TRACE, so a failing
 * expectation names the SID or type it came from.
 */
#include <gtest/gtest.h>

#include <string>

#include "AccountRules.h"

namespace {

// Only the three exact texts match. A lowercase "s", a longer or shorter last number, a trailing
// space, the empty string and a null pointer all give null, so the match is exact and
// case-sensitive, and null input must be accepted.
TEST(AccountRules, WellKnownServiceAccountsMatchExactSidTexts) {
    const struct {
        const wchar_t* sid;
        const wchar_t* expected;  // null: no service account
    } cases[] = {
        {L"S-1-5-18", L"NT AUTHORITY\\System"},
        {L"S-1-5-19", L"NT AUTHORITY\\LocalService"},
        {L"S-1-5-20", L"NT AUTHORITY\\NetworkService"},
        {L"s-1-5-18", nullptr},
        {L"S-1-5-180", nullptr},
        {L"S-1-5-1", nullptr},
        {L"S-1-5-18 ", nullptr},
        {L"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A null SID cannot be turned into a std::wstring, so it is traced as the plain text
        // "null".
        SCOPED_TRACE(c.sid == nullptr ? std::string("null") : testing::PrintToString(std::wstring(c.sid)));
        const wchar_t* name = wellKnownServiceAccount(c.sid);
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            // ASSERT rather than EXPECT, so that the std::wstring below is never built from a null
            // pointer.
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::wstring(name), c.expected);
        }
    }
}

// The rows show the rule: a SID that starts with "S-1-5-32-" gets the domain "." in place of its
// own ("BUILTIN" becomes "."), and so does an empty domain. "S-1-5-32" on its own, a lowercase SID
// and a null SID keep the given domain. nameOnly drops the domain from the account text but never
// changes what logonDomain returns.
TEST(AccountRules, AccountNameFormsFollowTheBuiltinPrefixAndTheDomain) {
    const struct {
        const wchar_t* sid;
        std::wstring domain;
        bool nameOnly;
        std::wstring expected;
        std::wstring logon;
    } cases[] = {
        {L"S-1-5-21-1-2-3-1001", L"HOST", false, L"HOST\\alice", L"HOST"},
        {L"S-1-5-21-1-2-3-1001", L"HOST", true, L"alice", L"HOST"},
        {L"S-1-5-21-1-2-3-1001", L"", false, L".\\alice", L"."},
        {L"S-1-5-32-544", L"BUILTIN", false, L".\\alice", L"."},
        {L"S-1-5-32-544", L"BUILTIN", true, L"alice", L"."},
        {L"S-1-5-32", L"NT AUTHORITY", false, L"NT AUTHORITY\\alice", L"NT AUTHORITY"},
        {L"s-1-5-32-544", L"BUILTIN", false, L"BUILTIN\\alice", L"BUILTIN"},
        {nullptr, L"HOST", false, L"HOST\\alice", L"HOST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sid == nullptr ? std::string("null") : testing::PrintToString(std::wstring(c.sid)));
        EXPECT_EQ(accountNameText(c.sid, c.domain, L"alice", c.nameOnly), c.expected);
        EXPECT_EQ(logonDomain(c.sid, c.domain), c.logon);
    }
}

// Each flag sets exactly one of the top four bits, in argument order from 0x80000000 down to
// 0x10000000, so all four together give 0xF0000000 and none gives 0.
TEST(AccountRules, AccessMaskHasOneGenericBitPerFlag) {
    EXPECT_EQ(aceAccessMask(false, false, false, false), 0u);
    EXPECT_EQ(aceAccessMask(true, false, false, false), 0x80000000u);
    EXPECT_EQ(aceAccessMask(false, true, false, false), 0x40000000u);
    EXPECT_EQ(aceAccessMask(false, false, true, false), 0x20000000u);
    EXPECT_EQ(aceAccessMask(false, false, false, true), 0x10000000u);
    EXPECT_EQ(aceAccessMask(true, true, true, true), 0xF0000000u);
}

// Only types 1, 3 and 5 choose their own SID. Types 0, 2, 4 and the out-of-range -1 all fall back
// to authority 1 with sub-authority 0. Type 3 takes its SID from the account text, so its
// authority fields are not checked.
TEST(AccountRules, TrusteeTypesSelectTheirSids) {
    const struct {
        int type;
        bool fromText;
        unsigned authority;
        unsigned subAuthority;
    } cases[] = {
        {1, false, 5, 11},   // Authenticated Users
        {3, true, 0, 0},     // the account text
        {5, false, 2, 547},
        {0, false, 1, 0},    // Everyone
        {2, false, 1, 0},
        {4, false, 1, 0},
        {-1, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const TrusteeSid sid = trusteeSid(c.type);
        EXPECT_EQ(sid.fromAccountText, c.fromText);
        if (!c.fromText) {
            EXPECT_EQ(sid.authority, c.authority);
            EXPECT_EQ(sid.subAuthority, c.subAuthority);
        }
    }
}

// A failure text is the stage number, then the status, then the index for CreateUser only.
// UserSidText gives the bare stage "5". The stages map to CreateGroup 1, CreateUser 2, ReadUser 3,
// AddToGroup 4, UserSidText 5 and ReadGroup 6.
TEST(AccountRules, AddUserTextsCarryStageStatusAndIndex) {
    EXPECT_EQ(addUserFailureText(AddUserStage::CreateGroup, 2223), L"1 2223");
    EXPECT_EQ(addUserFailureText(AddUserStage::CreateGroup, 1379), L"1 1379");
    EXPECT_EQ(addUserFailureText(AddUserStage::ReadGroup, 2220), L"6 2220");
    EXPECT_EQ(addUserFailureText(AddUserStage::CreateUser, 2224, 0), L"2 2224 0");
    EXPECT_EQ(addUserFailureText(AddUserStage::CreateUser, 87, 3), L"2 87 3");
    EXPECT_EQ(addUserFailureText(AddUserStage::ReadUser, 2140), L"3 2140");
    EXPECT_EQ(addUserFailureText(AddUserStage::AddToGroup, 1387), L"4 1387");
    EXPECT_EQ(addUserFailureText(AddUserStage::UserSidText, 0), L"5");
    // Statuses print as the signed numbers "%d" gives.
    EXPECT_EQ(addUserFailureText(AddUserStage::CreateUser, 0xFFFFFFFFu, 0xFFFFFFFFu), L"2 -1 -1");

    // A result is the user SID alone when no group is passed. With a group it is the user SID, the
    // group SID and "true" or "false", separated by single spaces.
    const std::wstring group = L"S-1-5-21-1-2-3-1002";
    EXPECT_EQ(addUserResultText(L"S-1-5-21-1-2-3-1001", nullptr, true), L"S-1-5-21-1-2-3-1001");
    EXPECT_EQ(addUserResultText(L"S-1-5-21-1-2-3-1001", &group, true), L"S-1-5-21-1-2-3-1001 S-1-5-21-1-2-3-1002 true");
    EXPECT_EQ(addUserResultText(L"S-1-5-21-1-2-3-1001", &group, false), L"S-1-5-21-1-2-3-1001 S-1-5-21-1-2-3-1002 false");
}

}  // namespace
