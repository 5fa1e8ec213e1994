// The ACL and account natives through a script's main: registry-key DACLs
// written by addACE and read back here, SIDs, account names, token groups and
// the elevation type compared with what this process reads from its own token.
// Where Wine only pretends (local users and groups, LSA rights, logons, file
// DACLs), the test says so and checks the results and texts the natives give.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <jni.h>
#include <lm.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "KitChild.h"
#include "NativesHarness.h"

namespace {

using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;

std::string json(const std::wstring& text) { return jsonString(text); }

std::vector<std::string> results(const ScriptRun& run) {
    std::vector<std::string> out;
    for (const natives_harness::Call& call : run.calls) out.push_back(call.result());
    return out;
}

std::wstring sidString(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

std::vector<BYTE> ownTokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetTokenInformation(token, kind, data.data(), size, &size)) data.clear();
    CloseHandle(token);
    return data;
}

std::wstring ownUserSid() {
    const std::vector<BYTE> data = ownTokenInformation(TokenUser);
    return data.empty() ? L"" : sidString(reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid);
}

// ---- ACLHandling.addACE --------------------------------------------------------------

// A private registry key below HKEY_CURRENT_USER, made afresh for each test.
class ACLHandling : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

    struct Entry {
        std::wstring sid;
        DWORD mask;
        BYTE flags;
        BYTE type;
    };

    // The allowed entries of the key's DACL, read with the system's functions.
    static std::vector<Entry> keyEntries() {
        std::vector<Entry> out;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoW(kObject, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor) != ERROR_SUCCESS)
            return out;
        for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            out.push_back({sidString(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask, header->AceFlags,
                           header->AceType});
        }
        LocalFree(descriptor);
        return out;
    }

    static std::string addAce(const std::wstring& object, bool registry, const char* flags, int type,
                              const std::string& account) {
        return "native ACLHandling.addACE [" + json(object) + ", " + (registry ? "true" : "false") + ", " + flags +
               ", " + std::to_string(type) + ", " + account + "]\n";
    }

    static constexpr const wchar_t* kKey = L"Software\\CorvolaneTests\\ACL";
    static constexpr const wchar_t* kObject = L"CURRENT_USER\\Software\\CorvolaneTests\\ACL";
};

TEST_F(ACLHandling, EachTrusteeTypeGetsAnInheritableAllowedEntryOnARegistryKey) {
    const struct {
        const char* what;
        int type;
        std::string account;
        const char* flags;  // read, write, execute, all
        std::wstring sid;
        DWORD mask;
    } cases[] = {
        {"authenticated users", 1, "null", "true, false, false, false", L"S-1-5-11", GENERIC_READ},
        {"SID text", 3, "\"S-1-5-32-545\"", "false, true, true, false", L"S-1-5-32-545", GENERIC_WRITE | GENERIC_EXECUTE},
        {"account name", 3, "\"Administrators\"", "false, false, false, true", L"S-1-5-32-544", GENERIC_ALL},
        {"type 5", 5, "null", "true, true, false, false", L"S-1-2-547", GENERIC_READ | GENERIC_WRITE},
        {"everyone", 7, "\"S-1-5-11\"", "true, true, true, true", L"S-1-1-0",
         GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const ScriptRun run = natives_harness::runScript(addAce(kObject, true, c.flags, c.type, c.account), {"ACLHandling"});
        ASSERT_TRUE(run.ok()) << run.failure;
        EXPECT_EQ(results(run), std::vector<std::string>{"true"});
        EXPECT_TRUE(run.output.empty()) << run.output.front();
        // The key may hold entries for the trustee already (inherited ones);
        // the added one is explicit, inheritable and carries exactly the mask.
        bool found = false;
        for (const Entry& e : keyEntries())
            found = found || (e.sid == c.sid && e.mask == c.mask && e.flags == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
        EXPECT_TRUE(found) << "no such entry for the trustee";
    }
}

TEST_F(ACLHandling, FailuresReturnFalseWithTheirDiagnostic) {
    const std::wstring missing = L"CURRENT_USER\\Software\\CorvolaneTests\\ACL\\missing";
    const ScriptRun run = natives_harness::runScript(
        addAce(missing, true, "true, false, false, false", 1, "null") +
            addAce(kObject, true, "true, false, false, false", 3, "\"no such account anywhere\"") +
            addAce(kObject, true, "true, false, false, false", 3, "null") +
            "native ACLHandling.addACE [null, true, true, false, false, false, 1, null]\n",
        {"ACLHandling"});
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"false", "false", "false", "false"}));
    // Only the missing key prints: an unknown account and a null path fail
    // before the DACL is read.
    EXPECT_EQ(run.output, std::vector<std::string>{"GetNamedSecurityInfo Error 2 " + kitchild::utf8(missing)});
    for (const Entry& e : keyEntries()) EXPECT_NE(e.sid, L"S-1-5-11");
}

TEST_F(ACLHandling, FileDaclUnderWineIsOnlyPretendedSoOnlyTheResultIsChecked) {
    // Wine keeps no DACL on files (it changes the Unix mode only); the native
    // still reads, merges and stores without a diagnostic.
    const std::wstring file = kitchild::tempDirectory() + L"cvl-acl-file.txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const ScriptRun run =
        natives_harness::runScript(addAce(file, false, "true, true, false, false", 1, "null"), {"ACLHandling"});
    DeleteFileW(file.c_str());
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), std::vector<std::string>{"true"});
    EXPECT_TRUE(run.output.empty()) << run.output.front();
}

// ---- Win32UserInfo: SIDs, names, token ----------------------------------------------

ScriptRun runUserInfo(const std::string& steps) { return natives_harness::runScript(steps, {"Win32UserInfo"}); }

TEST(Win32UserInfo, UserSidGroupsAndElevationMatchTheProcessToken) {
    const std::wstring user = ownUserSid();
    ASSERT_FALSE(user.empty());

    // What this process's token says about a few built-in groups.
    const int groups[] = {544, 545, 551};
    std::string steps = "native Win32UserInfo.getUserSid0\nnative Win32UserInfo.getElevationType0\n";
    std::vector<std::string> expected = {json(user)};
    const std::vector<BYTE> elevation = ownTokenInformation(TokenElevationType);
    ASSERT_EQ(elevation.size(), sizeof(DWORD));
    expected.push_back(std::to_string(*reinterpret_cast<const DWORD*>(elevation.data())));
    for (const int rid : groups) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID sid = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &sid));
        BOOL member = FALSE;
        ASSERT_TRUE(CheckTokenMembership(nullptr, sid, &member));
        FreeSid(sid);
        steps += "native Win32UserInfo.isMemberOfGroup0 [" + std::to_string(rid) + "]\n";
        expected.push_back(member ? "true" : "false");
    }
    const ScriptRun run = runUserInfo(steps);
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), expected);
    // The tests run as an elevated administrator, who is not in Backup Operators.
    EXPECT_EQ(expected[2], "true");
    EXPECT_EQ(expected[4], "false");
}

}  // namespace

// The native itself, called directly on a thread that impersonates a token:
// it reads the thread's token first and needs nothing of its JNIEnv.
extern "C" JNIEXPORT jboolean JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_isMemberOfGroup0(JNIEnv*, jclass, jint);

namespace {

TEST(Win32UserInfo, AGroupPresentOnlyForDenyIsNoMembership) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &administrators));
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
    // The administrator's token with Administrators turned into a deny-only group.
    SID_AND_ATTRIBUTES disable{administrators, 0};
    HANDLE restricted = nullptr;
    const BOOL made = CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
    CloseHandle(process);
    if (!made) {
        FreeSid(administrators);
        GTEST_SKIP() << "no restricted tokens here (" << GetLastError() << ")";
    }
    // The restricted token must hold Administrators as deny-only.
    DWORD size = 0;
    GetTokenInformation(restricted, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    bool denyOnly = false;
    if (size != 0 && GetTokenInformation(restricted, TokenGroups, data.data(), size, &size)) {
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(data.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i)
            denyOnly = denyOnly || (EqualSid(groups->Groups[i].Sid, administrators) &&
                                    (groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0);
    }
    FreeSid(administrators);
    if (!denyOnly) {
        CloseHandle(restricted);
        GTEST_SKIP() << "the system does not make the disabled group deny-only";
    }

    ASSERT_TRUE(Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_isMemberOfGroup0(nullptr, nullptr, 544));
    ASSERT_TRUE(ImpersonateLoggedOnUser(restricted));
    const jboolean impersonating =
        Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_isMemberOfGroup0(nullptr, nullptr, 544);
    RevertToSelf();
    CloseHandle(restricted);
    EXPECT_FALSE(impersonating);
}

TEST(Win32UserInfo, AccountNamesOfWellKnownBuiltinAndOwnAccounts) {
    const std::wstring user = ownUserSid();
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    PSID converted = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(user.c_str(), &converted));
    wchar_t name[256], domain[256];
    DWORD nameUnits = 256, domainUnits = 256;
    SID_NAME_USE use{};
    ASSERT_TRUE(LookupAccountSidW(nullptr, converted, name, &nameUnits, domain, &domainUnits, &use));
    LocalFree(converted);
    const std::wstring ownFull = std::wstring(domain) + L"\\" + name;

    const struct {
        std::wstring sid;
        bool nameOnly;
        std::wstring expected;
    } cases[] = {
        {L"S-1-5-18", false, L"NT AUTHORITY\\System"},
        {L"S-1-5-18", true, L"NT AUTHORITY\\System"},
        {L"S-1-5-19", true, L"NT AUTHORITY\\LocalService"},
        {L"S-1-5-20", false, L"NT AUTHORITY\\NetworkService"},
        {L"S-1-5-32-544", false, L".\\Administrators"},
        {L"S-1-5-32-544", true, L"Administrators"},
        {L"S-1-5-32-545", false, L".\\Users"},
        {user, false, ownFull},
        {user, true, name},
        {L"S-1-5-11", false, L"NT AUTHORITY\\Authenticated Users"},
        {L"S-1-1-0", false, L".\\Everyone"},  // the world authority has no domain
        {L"not a sid", false, L" " + std::to_wstring(ERROR_INVALID_SID)},
        {L"S-1-5-21-1-2-3-4242", false, L" " + std::to_wstring(ERROR_NONE_MAPPED)},
    };
    std::string steps;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        steps += "native Win32UserInfo.getAccountName0 [" + json(c.sid) + ", " + (c.nameOnly ? "true" : "false") + "]\n";
        expected.push_back(json(c.expected));
    }
    const ScriptRun run = runUserInfo(steps);
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), expected);
}

TEST(Win32UserInfo, ProfileDirectoryTextsOfServiceAccountsAndBadSids) {
    const ScriptRun run = runUserInfo(
        "native Win32UserInfo.getUserProfileDirectory0 [\"S-1-5-18\", null]\n"
        "native Win32UserInfo.getUserProfileDirectory0 [\"S-1-5-20\", \"x\"]\n"
        "native Win32UserInfo.getUserProfileDirectory0 [\"not a sid\", \"x\"]\n"
        "native Win32UserInfo.getUserProfileDirectory0 [\"S-1-5-21-1-2-3-4242\", \"x\"]\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{
                                "\" no user account\"", "\" no user account\"",
                                "\" could not convert sid " + std::to_string(ERROR_INVALID_SID) + "\"",
                                "\" could not look up account name " + std::to_string(ERROR_NONE_MAPPED) + "\""}));
}

// ---- Win32UserInfo where Wine only pretends -----------------------------------------

// Wine's network management keeps users in the calling process only and cannot
// read a new user at level 23 (2140): user creation ends with the text of that
// step, after the group step passed; deletion finds the user it pretended to add.
TEST(Win32UserInfo, UsersAndGroupsUnderWineArePretendedSoOnlyResultTextsAreChecked) {
    const ScriptRun run = runUserInfo(
        "native Win32UserInfo.addUser0 [\"cvltestuser\", \"Secret-123\", \"made by tests\", null, null, false, false]\n"
        "native Win32UserInfo.addUser0 [\"cvltestuser2\", \"Secret-123\", null, \"cvltestgroup\", \"made by tests\", true, true]\n"
        "native Win32UserInfo.deleteUser0 [null, \"cvltestuser\"]\n"
        "native Win32UserInfo.deleteUser0 [null, \"cvltestuser\"]\n"
        "native Win32UserInfo.deleteLocalGroup0 [null, \"cvltestgroup\"]\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"\"3 2140\"", "\"3 2140\"", "0",
                                                      std::to_string(NERR_UserNotFound), "0"}));
}

// Wine's LSA accepts every right change without storing it: the calls show
// what Windows would change (the account resolved to its SID, the right, all
// rights for a null one; nothing for an unknown or null account).
TEST(Win32UserInfo, LsaRightsReachTheLsaWithTheAccountsSidAndTheRight) {
    const ScriptRun run = runUserInfo(
        "native Win32UserInfo.setLsaAccountRight0 [\"S-1-5-32-545\", \"SeServiceLogonRight\", true]\n"
        "native Win32UserInfo.setLsaAccountRight0 [\"Users\", \"SeServiceLogonRight\", false]\n"
        "native Win32UserInfo.setLsaAccountRight0 [\"S-1-5-32-545\", null, false]\n"
        "native Win32UserInfo.setLsaAccountRight0 [\"no such account anywhere\", \"SeServiceLogonRight\", true]\n"
        "native Win32UserInfo.setLsaAccountRight0 [null, \"SeServiceLogonRight\", true]\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"true", "true", "true", "false", "false"}));
    EXPECT_EQ(run.hookedCalls("LsaAddAccountRights"),
              std::vector<std::string>{"{\"fn\":\"LsaAddAccountRights\",\"sid\":\"S-1-5-32-545\","
                                       "\"rights\":[\"SeServiceLogonRight\"]}"});
    const std::vector<std::string> removed = run.hookedCalls("LsaRemoveAccountRights");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], "{\"fn\":\"LsaRemoveAccountRights\",\"sid\":\"S-1-5-32-545\",\"all\":false,"
                          "\"rights\":[\"SeServiceLogonRight\"]}");
    EXPECT_NE(removed[1].find("\"sid\":\"S-1-5-32-545\",\"all\":true"), std::string::npos) << removed[1];
}

// Wine's LogonUserW succeeds with a token that names no one, so the profile
// lookup gets as far as its last step and reports that step's error.
TEST(Win32UserInfo, ProfileDirectoryUnderWineWithAPretendedLogonReachesTheProfileStep) {
    const std::string failed = "\" could not get user profile dir " + std::to_string(ERROR_INVALID_HANDLE) + "\"";
    const ScriptRun run = runUserInfo("native Win32UserInfo.getUserProfileDirectory0 [" + json(ownUserSid()) +
                                      ", \"pw\"]\n"
                                      "native Win32UserInfo.getUserProfileDirectory0 [\"S-1-5-32-544\", \"pw\"]\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{failed, failed}));
}

// Wine starts the program whatever the verb: the call shows the elevation
// Windows would ask for.
TEST(Win32UserInfo, ExecuteElevatedStartsAProgramWithTheRunasVerb) {
    const ScriptRun run = runUserInfo(
        "native Win32UserInfo.executeElevated0 [\"C:\\\\windows\\\\system32\\\\cmd.exe\", \"/c exit 0\", null, 0]\n");
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), std::vector<std::string>{"true"});
    EXPECT_EQ(run.hookedCalls("ShellExecuteW"),
              std::vector<std::string>{"{\"fn\":\"ShellExecuteW\",\"verb\":\"runas\","
                                       "\"file\":\"C:\\\\windows\\\\system32\\\\cmd.exe\",\"parameters\":\"/c exit 0\","
                                       "\"directory\":null,\"show\":0}"});
}

}  // namespace
