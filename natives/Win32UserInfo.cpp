// Natives of com/corvolane/runtime/installer/platform/win32/Win32UserInfo: the
// current user's SID, membership in a built-in group, elevation, starting a
// program elevated, local users and groups, account names, profile
// directories and LSA account rights. Every security and network-management
// function is looked up by name at run time; when one is missing, a native
// returns its failure value.
#include <windows.h>

#include <lm.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <userenv.h>
#include <jni.h>

#include <string>
#include <vector>

#include "AccountRules.h"
#include "AccountSidWin.h"
#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "JniHelpers.h"
#include "LateBound.h"

namespace {

// Sizes of the account natives' buffers: texts in UTF-16 units, SIDs in bytes.
constexpr DWORD kTextBufferUnits = 8192;
// Both sizes are fixed: each account lookup below hands Windows buffers of exactly this size and
// fails, rather than growing them, when a result does not fit.
constexpr DWORD kSidBufferBytes = 8192;

// The token functions, looked up again at every call of the natives that use
// them and kept here.
decltype(&AllocateAndInitializeSid) allocateAndInitializeSidFn = nullptr;
decltype(&EqualSid) equalSidFn = nullptr;
decltype(&GetTokenInformation) getTokenInformationFn = nullptr;
decltype(&OpenProcessToken) openProcessTokenFn = nullptr;
decltype(&OpenThreadToken) openThreadTokenFn = nullptr;

// True when all five token functions were found.
bool lookUpTokenFunctions() {
    // When advapi32 is missing, the pointers keep whatever an earlier call stored; callers use
    // them only after this function returns true.
    const HMODULE advapi = advapiModule();
    if (advapi == nullptr) return false;
    allocateAndInitializeSidFn = CVL_PROC_ADDRESS(advapi, AllocateAndInitializeSid);
    equalSidFn = CVL_PROC_ADDRESS(advapi, EqualSid);
    getTokenInformationFn = CVL_PROC_ADDRESS(advapi, GetTokenInformation);
    openProcessTokenFn = CVL_PROC_ADDRESS(advapi, OpenProcessToken);
    openThreadTokenFn = CVL_PROC_ADDRESS(advapi, OpenThreadToken);
    return allocateAndInitializeSidFn != nullptr && equalSidFn != nullptr && getTokenInformationFn != nullptr &&
           openProcessTokenFn != nullptr && openThreadTokenFn != nullptr;
}

// The calling thread's token (opened as the process itself), or else the
// process token, for TOKEN_QUERY.
UniqueHandle openQueryToken() {
    UniqueHandle token;
    // A thread that is not impersonating has no token of its own, so this call fails and the
    // process token is opened instead.
    if (openThreadTokenFn(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) return token;
    if (openProcessTokenFn(GetCurrentProcess(), TOKEN_QUERY, token.put())) return token;
    // Both opens failed: an empty handle, which callers test with !token before any token query.
    return UniqueHandle();
}

// The two failures are kept apart because isMemberOfGroup0 answers true for SizeFailed and false
// for ReadFailed.
enum class TokenRead { Read, SizeFailed, ReadFailed };

// Reads a variable-sized token information class: the size first (which must
// fail with ERROR_INSUFFICIENT_BUFFER), then the data.
TokenRead readTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& data) {
    DWORD size = 0;
    // The size query with a null buffer is expected to fail; any other error means the class
    // cannot be read at all.
    if (!getTokenInformationFn(token, kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return TokenRead::SizeFailed;
    }
    data.assign(size, 0);
    // A size of zero (left by a size query that did not fail) is treated as a failed read, so the
    // second call never gets an empty buffer.
    if (size == 0 || !getTokenInformationFn(token, kind, data.data(), size, &size)) return TokenRead::ReadFailed;
    return TokenRead::Read;
}

// netapi32.dll of the system directory, loaded on first use and kept.
HMODULE netapiModule() { return loadSystemLibrary(L"netapi32.dll"); }

// A buffer of the network-management functions, freed with the looked-up
// NetApiBufferFree.
class NetBuffer {
public:
    explicit NetBuffer(decltype(&NetApiBufferFree) release) : release_(release) {}
    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;
    ~NetBuffer() {
        if (data_ != nullptr) release_(data_);
    }
    // Each object is filled once: the Net call stores its buffer through this address, and the
    // destructor frees whatever ends up there.
    LPBYTE* put() { return &data_; }
    LPBYTE get() const { return data_; }

private:
    // Must be a found NetApiBufferFree whenever data_ gets set; addUser builds NetBuffer objects
    // only after complete() is true.
    decltype(&NetApiBufferFree) release_;
    LPBYTE data_ = nullptr;
};

// An LSA policy handle, closed with the looked-up LsaClose.
class LsaPolicy {
public:
    explicit LsaPolicy(decltype(&LsaClose) close) : close_(close) {}
    LsaPolicy(const LsaPolicy&) = delete;
    LsaPolicy& operator=(const LsaPolicy&) = delete;
    ~LsaPolicy() {
        // Closes only a handle that LsaOpenPolicy stored, so a policy that never opened is left
        // alone.
        if (handle_ != nullptr) close_(handle_);
    }
    LSA_HANDLE* put() { return &handle_; }
    LSA_HANDLE get() const { return handle_; }

private:
    decltype(&LsaClose) close_;
    LSA_HANDLE handle_ = nullptr;
};

// A SID as text through the looked-up ConvertSidToStringSidW; false when the
// conversion fails.
bool sidText(decltype(&ConvertSidToStringSidW) convert, PSID sid, std::wstring& text) {
    LPWSTR converted = nullptr;
    if (!convert(sid, &converted)) return false;
    // The converted text is copied into text on the next line and then freed when owner leaves
    // scope.
    const UniqueLocal owner(converted);
    text = converted;
    return true;
}

// Name and domain of a SID on the local system.
bool lookUpAccount(PSID sid, std::wstring& name, std::wstring& domain) {
    name.assign(kTextBufferUnits, L'\0');
    domain.assign(kTextBufferUnits, L'\0');
    DWORD nameUnits = kTextBufferUnits;
    DWORD domainUnits = kTextBufferUnits;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name.data(), &nameUnits, domain.data(), &domainUnits, &use)) return false;
    // The buffers start at 8192 units of nulls; a name of 5 characters shrinks the string from
    // 8192 to 5 units, dropping the trailing nulls.
    name.resize(wcsnlen(name.c_str(), kTextBufferUnits));
    domain.resize(wcsnlen(domain.c_str(), kTextBufferUnits));
    return true;
}

// For example, text " could not get token" and code 5 give " could not get token 5".
std::wstring errorText(const wchar_t* text, DWORD code) { return std::wstring(text) + L" " + std::to_wstring(code); }

// The text of a SID string or an error text (" %d").
std::wstring accountName(const wchar_t* sid, bool nameOnly) {
    if (advapiModule() == nullptr) return {};
    // A well-known service account is answered from its text alone, before any SID conversion or
    // lookup.
    if (const wchar_t* wellKnown = wellKnownServiceAccount(sid)) return wellKnown;
    const auto convert = CVL_PROC_ADDRESS(advapiModule(), ConvertStringSidToSidW);
    if (convert == nullptr) return {};
    PSID converted = nullptr;
    // Failure texts are a space and the error code, for example " 87", so they cannot be mistaken
    // for a name.
    if (!convert(sid, &converted)) return L" " + std::to_wstring(GetLastError());
    // From here on the converted SID is freed on every return path.
    const UniqueLocal owner(converted);
    std::wstring name;
    std::wstring domain;
    if (!lookUpAccount(converted, name, domain)) return L" " + std::to_wstring(GetLastError());
    return accountNameText(sid, domain, name, nameOnly);
}

std::wstring userProfileDirectory(const wchar_t* sid, const wchar_t* password) {
    const HMODULE advapi = advapiModule();
    const UniqueModule userenv(loadSystemLibrary(L"Userenv.dll"));
    if (advapi == nullptr || !userenv) return errorText(L" could not load library", GetLastError());
    // Well-known service accounts are turned away before any conversion, lookup or logon.
    if (wellKnownServiceAccount(sid) != nullptr) return L" no user account";

    const auto convert = CVL_PROC_ADDRESS(advapi, ConvertStringSidToSidW);
    const auto logon = CVL_PROC_ADDRESS(advapi, LogonUserW);
    const auto profileDirectory = CVL_PROC_ADDRESS(userenv.get(), GetUserProfileDirectoryW);
    if (convert == nullptr || logon == nullptr || profileDirectory == nullptr) {
        return errorText(L" could not get functions", GetLastError());
    }
    PSID converted = nullptr;
    if (!convert(sid, &converted)) return errorText(L" could not convert sid", GetLastError());
    const UniqueLocal sidOwner(converted);
    std::wstring name;
    std::wstring domain;
    if (!lookUpAccount(converted, name, domain)) return errorText(L" could not look up account name", GetLastError());
    const std::wstring domainText = logonDomain(sid, domain);

    UniqueHandle token;
    // A network logon with the given password; the token serves only for the profile query and is
    // closed when the function returns.
    if (!logon(name.c_str(), domainText.c_str(), password, LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, token.put())) {
        return errorText(L" could not get token", GetLastError());
    }
    std::wstring path(kTextBufferUnits, L'\0');
    DWORD units = kTextBufferUnits;
    if (!profileDirectory(token.get(), path.data(), &units)) {
        return errorText(L" could not get user profile dir", GetLastError());
    }
    // Every failure text above begins with a space; on success the result is the bare path, cut at
    // its first null.
    path.resize(wcsnlen(path.c_str(), kTextBufferUnits));
    return path;
}

// Filled anew by lookUpNetFunctions at each addUser call; complete() is true only when all eight
// pointers were found.
struct NetFunctions {
    decltype(&NetUserAdd) userAdd = nullptr;
    decltype(&NetUserGetInfo) userGetInfo = nullptr;
    decltype(&NetUserDel) userDel = nullptr;
    decltype(&NetLocalGroupAdd) groupAdd = nullptr;
    decltype(&NetLocalGroupGetInfo) groupGetInfo = nullptr;
    decltype(&NetLocalGroupAddMembers) groupAddMembers = nullptr;
    decltype(&NetApiBufferFree) bufferFree = nullptr;
    decltype(&ConvertSidToStringSidW) sidToText = nullptr;

    bool complete() const {
        return userAdd != nullptr && userGetInfo != nullptr && userDel != nullptr && groupAdd != nullptr &&
               groupGetInfo != nullptr && groupAddMembers != nullptr && bufferFree != nullptr && sidToText != nullptr;
    }
};

NetFunctions lookUpNetFunctions() {
    NetFunctions fns;
    // Looked up even when netapi32 is missing, in which case complete() still fails on the Net
    // pointers.
    if (const HMODULE advapi = advapiModule()) fns.sidToText = CVL_PROC_ADDRESS(advapi, ConvertSidToStringSidW);
    const HMODULE netapi = netapiModule();
    if (netapi == nullptr) return fns;
    fns.userAdd = CVL_PROC_ADDRESS(netapi, NetUserAdd);
    fns.userGetInfo = CVL_PROC_ADDRESS(netapi, NetUserGetInfo);
    fns.userDel = CVL_PROC_ADDRESS(netapi, NetUserDel);
    fns.groupAdd = CVL_PROC_ADDRESS(netapi, NetLocalGroupAdd);
    fns.groupGetInfo = CVL_PROC_ADDRESS(netapi, NetLocalGroupGetInfo);
    fns.groupAddMembers = CVL_PROC_ADDRESS(netapi, NetLocalGroupAddMembers);
    fns.bufferFree = CVL_PROC_ADDRESS(netapi, NetApiBufferFree);
    return fns;
}

// The SID text of a group looked up by name on the local system.
bool groupSidText(const NetFunctions& fns, const wchar_t* group, std::wstring& text) {
    // Only the SID is used afterwards; the domain buffer exists because LookupAccountNameW fills
    // one.
    std::vector<BYTE> sid(kSidBufferBytes, 0);
    DWORD sidBytes = kSidBufferBytes;
    std::wstring domain(kTextBufferUnits, L'\0');
    DWORD domainUnits = kTextBufferUnits;
    SID_NAME_USE use{};
    if (!LookupAccountNameW(nullptr, group, sid.data(), &sidBytes, domain.data(), &domainUnits, &use)) return false;
    return sidText(fns.sidToText, sid.data(), text);
}

// Creates the user (and the group, or checks it); the result text or, when
// the functions are missing, nothing (null for the Java side).
bool addUser(const wchar_t* user, const wchar_t* password, const wchar_t* comment, const wchar_t* group,
             const wchar_t* groupComment, bool createGroup, bool failIfGroupExists, std::wstring& result) {
    // Returning false is kept for missing functions only; every later failure returns true with a
    // failure text in result.
    const NetFunctions fns = lookUpNetFunctions();
    if (!fns.complete()) return false;

    bool groupCreated = false;
    if (group != nullptr) {
        if (createGroup) {
            LOCALGROUP_INFO_1 info{const_cast<LPWSTR>(group), const_cast<LPWSTR>(groupComment)};
            const NET_API_STATUS status = fns.groupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
            if (status == NERR_Success) {
                groupCreated = true;
            } else if ((status != NERR_GroupExists && status != ERROR_ALIAS_EXISTS) || failIfGroupExists) {
                result = addUserFailureText(AddUserStage::CreateGroup, status);
                return true;
            }
        } else {
            // Without createGroup the group must already exist; its info is read only to prove
            // that and is freed at the end of this block.
            NetBuffer info(fns.bufferFree);
            const NET_API_STATUS status = fns.groupGetInfo(nullptr, group, 1, info.put());
            if (status != NERR_Success) {
                result = addUserFailureText(AddUserStage::ReadGroup, status);
                return true;
            }
        }
    }

    USER_INFO_1 userInfo{};
    userInfo.usri1_name = const_cast<LPWSTR>(user);
    userInfo.usri1_password = const_cast<LPWSTR>(password);
    userInfo.usri1_priv = USER_PRIV_USER;
    userInfo.usri1_home_dir = nullptr;
    userInfo.usri1_comment = const_cast<LPWSTR>(comment);
    userInfo.usri1_flags = UF_SCRIPT;
    userInfo.usri1_script_path = nullptr;
    // On a parameter error NetUserAdd stores here the index of the offending field, which the
    // failure text carries.
    DWORD parameterIndex = 0;
    NET_API_STATUS status = fns.userAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&userInfo), &parameterIndex);
    if (status != NERR_Success) {
        result = addUserFailureText(AddUserStage::CreateUser, status, parameterIndex);
        return true;
    }

    // A group created above stays in place when this or any later step fails; nothing in this
    // function removes it.
    NetBuffer created(fns.bufferFree);
    status = fns.userGetInfo(nullptr, user, 23, created.put());
    if (status != NERR_Success) {
        result = addUserFailureText(AddUserStage::ReadUser, status);
        return true;
    }
    // userSid points into the buffer owned by created, so it is valid only until this function
    // returns.
    const PSID userSid = reinterpret_cast<const USER_INFO_23*>(created.get())->usri23_user_sid;

    if (group != nullptr) {
        LOCALGROUP_MEMBERS_INFO_0 member{userSid};
        status = fns.groupAddMembers(nullptr, group, 0, reinterpret_cast<LPBYTE>(&member), 1);
        // A user that is already a member of the group counts as success.
        if (status != NERR_Success && status != ERROR_MEMBER_IN_ALIAS) {
            result = addUserFailureText(AddUserStage::AddToGroup, status);
            return true;
        }
    }

    std::wstring userText;
    if (!sidText(fns.sidToText, userSid, userText)) {
        // There is no Net status to report for a failed conversion, so 0 is passed.
        result = addUserFailureText(AddUserStage::UserSidText, 0);
        return true;
    }
    std::wstring groupText;
    // A group whose SID cannot be looked up does not fail the call; the result just lacks the
    // group SID.
    const bool withGroup = group != nullptr && groupSidText(fns, group, groupText);
    result = addUserResultText(userText, withGroup ? &groupText : nullptr, groupCreated);
    return true;
}

// NetUserDel or NetLocalGroupDel: their status, or -1 when missing.
template <typename Fn>
jint callNetDelete(const char* functionName, const wchar_t* server, const wchar_t* name) {
    const HMODULE netapi = netapiModule();
    if (netapi == nullptr) return -1;
    // GetProcAddress gives a FARPROC, cast through void* to the exact signature chosen by Fn.
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(netapi, functionName)));
    if (fn == nullptr) return -1;
    // The NET_API_STATUS of the call, 0 on success; -1 above only means the function could not be
    // found.
    return static_cast<jint>(fn(server, name));
}

// Adds or removes an account right through the local LSA policy.
bool setLsaAccountRight(const wchar_t* account, const WideText& right, bool add) {
    const HMODULE advapi = advapiModule();
    if (advapi == nullptr) return false;
    const auto openPolicy = CVL_PROC_ADDRESS(advapi, LsaOpenPolicy);
    const auto addRights = CVL_PROC_ADDRESS(advapi, LsaAddAccountRights);
    const auto removeRights = CVL_PROC_ADDRESS(advapi, LsaRemoveAccountRights);
    const auto close = CVL_PROC_ADDRESS(advapi, LsaClose);
    if (openPolicy == nullptr || addRights == nullptr || removeRights == nullptr || close == nullptr) return false;

    const TextSid sid = sidFromAccountText(account);
    if (!sid) return false;

    // The counted string holds at most 32766 units with its terminator; a
    // longer right name cannot be described, so nothing is changed.
    std::wstring rightText = right.text();
    if (rightText.size() > 0x7FFE) return false;
    LSA_UNICODE_STRING rightString{};
    // At the limit of 32766 units, Length is 65532 bytes and MaximumLength 65534, both still
    // within a USHORT.
    rightString.Length = static_cast<USHORT>(rightText.size() * sizeof(wchar_t));
    rightString.MaximumLength = static_cast<USHORT>(rightString.Length + sizeof(wchar_t));
    rightString.Buffer = rightText.data();

    // LsaOpenPolicy takes the object attributes all zero.
    LSA_OBJECT_ATTRIBUTES attributes{};
    LsaPolicy policy(close);
    // Any nonzero NTSTATUS is a failure; the policy object closes the handle on every return after
    // a successful open.
    if (openPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, policy.put()) != 0) return false;
    // Removing with a null right removes every right of the account.
    const NTSTATUS status = add ? addRights(policy.get(), sid.get(), &rightString, 1)
                                : removeRights(policy.get(), sid.get(), right.isNull() ? TRUE : FALSE, &rightString, 1);
    return status == 0;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_isMemberOfGroup0(
    JNIEnv*, jclass, jint groupId) {
    // Whenever membership cannot be decided, the answer is true.
    if (!lookUpTokenFunctions()) return JNI_TRUE;
    // The SID is S-1-5-32 followed by groupId, e.g. groupId 544 gives S-1-5-32-544, the built-in
    // Administrators group.
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    UniqueAllocatedSid group;
    if (!allocateAndInitializeSidFn(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, static_cast<DWORD>(groupId), 0, 0, 0,
                                    0, 0, 0, group.put())) {
        return JNI_TRUE;
    }
    const UniqueHandle token = openQueryToken();
    if (!token) return JNI_TRUE;
    std::vector<BYTE> data;
    // The two failures answer differently: a token whose group list cannot even be sized counts as
    // a member, a failed read of a known size does not.
    switch (readTokenInformation(token.get(), TokenGroups, data)) {
    case TokenRead::SizeFailed: return JNI_TRUE;
    case TokenRead::ReadFailed: return JNI_FALSE;
    case TokenRead::Read: break;
    }
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(data.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& entry = groups->Groups[i];
        // An enabled group that is not deny-only.
        if (equalSidFn(entry.Sid, group.get()) &&
            (entry.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED) {
            return JNI_TRUE;
        }
    }
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_executeElevated0(
    JNIEnv* env, jclass, jstring file, jstring parameters, jstring directory, jint showCommand) {
    const WideText fileText = toWideString(env, file);
    const WideText parameterText = toWideString(env, parameters);
    const WideText directoryText = toWideString(env, directory);
    // The "runas" verb asks the shell to start the program elevated, which may show a consent
    // prompt.
    const HINSTANCE result = lateBound::ShellExecuteW(nullptr, L"runas", fileText.get(), parameterText.get(),
                                                     directoryText.get(), showCommand);
    // ShellExecuteW reports success with a value above 32; values up to 32 are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_getElevationType0(JNIEnv*,
                                                                                                          jclass) {
    // 0 stands for any failure; the elevation types the token reports start at 1.
    if (!lookUpTokenFunctions()) return 0;
    UniqueHandle token;
    // Unlike openQueryToken, only the process token is used, so an impersonating thread does not
    // change the answer.
    if (!openProcessTokenFn(GetCurrentProcess(), TOKEN_QUERY, token.put())) return 0;
    DWORD type = 0;
    DWORD size = 0;
    // TokenElevationType is a fixed-size DWORD, so one call with a DWORD buffer reads it.
    if (!getTokenInformationFn(token.get(), TokenElevationType, &type, sizeof type, &size)) return 0;
    return static_cast<jint>(type);
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_addUser0(
    JNIEnv* env, jclass, jstring userName, jstring password, jstring comment, jstring groupName, jstring groupComment,
    jboolean createGroup, jboolean failIfGroupExists) {
    const WideText user = toWideString(env, userName);
    const WideText passwordText = toWideString(env, password);
    const WideText commentText = toWideString(env, comment);
    const WideText group = toWideString(env, groupName);
    const WideText groupCommentText = toWideString(env, groupComment);
    std::wstring result;
    if (!addUser(user.get(), passwordText.get(), commentText.get(), group.get(), groupCommentText.get(),
                 createGroup != JNI_FALSE, failIfGroupExists != JNI_FALSE, result) ||
        result.empty()) {
        // Null for the Java side when the functions are missing or no text was produced.
        return nullptr;
    }
    return newJavaString(env, result);
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_deleteUser0(
    JNIEnv* env, jclass, jstring server, jstring userName) {
    const WideText serverText = toWideString(env, server);
    const WideText user = toWideString(env, userName);
    // The template argument fixes the signature, the string names the export looked up in
    // netapi32.
    return callNetDelete<decltype(&NetUserDel)>("NetUserDel", serverText.get(), user.get());
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_deleteLocalGroup0(
    JNIEnv* env, jclass, jstring server, jstring groupName) {
    const WideText serverText = toWideString(env, server);
    const WideText group = toWideString(env, groupName);
    return callNetDelete<decltype(&NetLocalGroupDel)>("NetLocalGroupDel", serverText.get(), group.get());
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_getAccountName0(
    JNIEnv* env, jclass, jstring sid, jboolean nameOnly) {
    const WideText sidText = toWideString(env, sid);
    return newJavaString(env, accountName(sidText.get(), nameOnly != JNI_FALSE));
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_getUserProfileDirectory0(
    JNIEnv* env, jclass, jstring sid, jstring password) {
    const WideText sidText = toWideString(env, sid);
    const WideText passwordText = toWideString(env, password);
    return newJavaString(env, userProfileDirectory(sidText.get(), passwordText.get()));
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_getUserSid0(JNIEnv* env,
                                                                                                       jclass) {
    if (!lookUpTokenFunctions()) return nullptr;
    const HMODULE advapi = advapiModule();
    // advapiModule is known to be found here, because lookUpTokenFunctions returned true.
    const auto sidToText = CVL_PROC_ADDRESS(advapi, ConvertSidToStringSidW);
    if (sidToText == nullptr) return nullptr;
    const UniqueHandle token = openQueryToken();
    if (!token) return nullptr;
    std::vector<BYTE> data;
    // Any failure to size or read the user entry returns null.
    if (readTokenInformation(token.get(), TokenUser, data) != TokenRead::Read) return nullptr;
    std::wstring text;
    // The SID points into data, which stays alive until sidText has copied its text.
    if (!sidText(sidToText, reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid, text)) return nullptr;
    return newJavaString(env, text);
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32UserInfo_setLsaAccountRight0(
    JNIEnv* env, jclass, jstring account, jstring right, jboolean add) {
    const WideText accountText = toWideString(env, account);
    const WideText rightText = toWideString(env, right);
    // The right is passed as a WideText so setLsaAccountRight can tell a null right, which removes
    // every right, from a given one.
    return setLsaAccountRight(accountText.get(), rightText, add != JNI_FALSE) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
