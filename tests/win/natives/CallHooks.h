// Records, in the natives' child process, the calls Wine accepts and then does
// nothing observable with, so that a test can see the call Windows would act
// on: the verb of ShellExecuteW, the event and flags of SHChangeNotify, the
// window of SetForegroundWindow, the dependencies of ChangeServiceConfigW, the
// failure actions of ChangeServiceConfig2W and the rights of
// LsaAddAccountRights / LsaRemoveAccountRights. The natives are linked into the
// test executable: its import table entries of the directly imported functions
// are replaced by recorders, and so is GetProcAddress, which hands out the
// recorders of the functions the natives look up at run time (the shell's
// ShellExecuteW and SHChangeNotify among them, bound at first use). Each recorder
// appends one JSON line to the hook file and calls the real function.
#pragma once

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace call_hooks {

// A function-local static in an inline function, so every file that includes this header shares
// one path. It stays empty until install sets it, and record writes nothing while it is empty.
inline std::wstring& hookFile() {
    static std::wstring file;
    return file;
}

// Opens the hook file again for each line with append-only access, so every record lands at the
// end. Read and write sharing lets a test read the file while the child still runs. If the file
// cannot be opened, the line is dropped and the caller still goes on to the real function.
inline void record(const std::string& line) {
    if (hookFile().empty()) return;
    HANDLE h = CreateFileW(hookFile().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

// A JSON string of UTF-16 text (non-ASCII as \uXXXX), or null.
inline std::string json(const wchar_t* text, size_t length = std::string::npos) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (size_t i = 0; i < length && (length != std::string::npos || text[i] != 0); ++i) {
        const wchar_t c = text[i];
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            // Every code unit outside printable ASCII is escaped on its own, each surrogate half
            // included. A 16-bit unit needs at most six characters plus the terminator, which fits
            // in the eight-byte buffer.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

// The system allocates the string form of the SID; it is copied into the JSON string and then
// freed with LocalFree. A null SID or a failed conversion gives null.
inline std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return "null";
    std::string out = json(text);
    LocalFree(text);
    return out;
}

// An LSA_UNICODE_STRING's Length counts bytes and the text need not end in a zero, so the length
// is halved and passed explicitly. A null array gives null. A zero count gives []. An entry with a
// null Buffer becomes a null element.
inline std::string rightsText(const LSA_UNICODE_STRING* rights, ULONG count) {
    if (rights == nullptr) return "null";
    std::string out = "[";
    for (ULONG i = 0; i < count; ++i)
        out += (i ? "," : "") + json(rights[i].Buffer, rights[i].Buffer ? rights[i].Length / sizeof(wchar_t) : 0);
    return out + "]";
}

// The real functions.
inline decltype(&ShellExecuteW) realShellExecute = nullptr;
// Each of these is filled either by patchImport, from the old import table entry, or by
// getProcAddress on a lookup by name, in the same step that hands out the recorder.
inline decltype(&SHChangeNotify) realChangeNotify = nullptr;
inline decltype(&SetForegroundWindow) realSetForeground = nullptr;
inline decltype(&ChangeServiceConfigW) realChangeConfig = nullptr;
inline decltype(&GetProcAddress) realGetProcAddress = nullptr;
inline decltype(&ChangeServiceConfig2W) realChangeConfig2 = nullptr;
inline decltype(&LsaAddAccountRights) realAddRights = nullptr;
inline decltype(&LsaRemoveAccountRights) realRemoveRights = nullptr;

// The record is written before the real call, so the line exists even when the real function fails
// or does not return soon.
inline HINSTANCE WINAPI shellExecute(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                     INT show) {
    record("{\"fn\":\"ShellExecuteW\",\"verb\":" + json(verb) + ",\"file\":" + json(file) +
           ",\"parameters\":" + json(parameters) + ",\"directory\":" + json(directory) +
           ",\"show\":" + std::to_string(show) + "}");
    return realShellExecute(hwnd, verb, file, parameters, directory, show);
}

// SHCNF_TYPE masks the item type out of flags. Only SHCNF_PATHW items are read as wide strings;
// any other item type is recorded only as present ("(id list)") or absent (null).
inline void WINAPI changeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2) {
    const UINT type = flags & SHCNF_TYPE;
    auto item = [type](LPCVOID p) {
        return type == SHCNF_PATHW ? json(static_cast<const wchar_t*>(p)) : std::string(p ? "\"(id list)\"" : "null");
    };
    record("{\"fn\":\"SHChangeNotify\",\"event\":" + std::to_string(event) + ",\"flags\":" + std::to_string(flags) +
           ",\"item1\":" + item(item1) + ",\"item2\":" + item(item2) + "}");
    realChangeNotify(event, flags, item1, item2);
}

// The buffer is zeroed and GetWindowTextW truncates to 255 characters, so a window without a
// readable title still records an empty string.
inline BOOL WINAPI setForeground(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    record("{\"fn\":\"SetForegroundWindow\",\"title\":" + json(title) + "}");
    return realSetForeground(window);
}

inline BOOL WINAPI changeConfig(SC_HANDLE service, DWORD type, DWORD start, DWORD error, LPCWSTR binary,
                                LPCWSTR group, LPDWORD tag, LPCWSTR dependencies, LPCWSTR account, LPCWSTR password,
                                LPCWSTR display) {
    // Null and an empty list are recorded differently, so a test can tell no list apart from a
    // list with no entries.
    std::string list = "null";
    if (dependencies != nullptr) {
        list = "[";
        // The dependencies are zero-terminated strings laid end to end, closed by an empty string.
        // Each step skips one string and its terminator. A size above 1 means an element already
        // follows "[", so a comma is needed.
        for (const wchar_t* p = dependencies; *p; p += wcslen(p) + 1) list += (list.size() > 1 ? "," : "") + json(p);
        list += "]";
    }
    // Only the dependencies and the account are recorded; the password is never written to the
    // file.
    record("{\"fn\":\"ChangeServiceConfigW\",\"dependencies\":" + list + ",\"account\":" + json(account) + "}");
    return realChangeConfig(service, type, start, error, binary, group, tag, dependencies, account, password,
                            display);
}

// The level is always recorded. Failure actions are decoded only for
// SERVICE_CONFIG_FAILURE_ACTIONS with non-null info, each as [type,delay]. For example, two
// restarts after 60000 ms give "count":2,"actions":[[1,60000],[1,60000]]. The count is recorded
// even when the action array is null.
inline BOOL WINAPI changeConfig2(SC_HANDLE service, DWORD level, LPVOID info) {
    std::string fields = ",\"level\":" + std::to_string(level);
    if (level == SERVICE_CONFIG_FAILURE_ACTIONS && info != nullptr) {
        const auto* a = static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
        fields += ",\"resetPeriod\":" + std::to_string(a->dwResetPeriod) + ",\"count\":" + std::to_string(a->cActions);
        if (a->lpsaActions == nullptr) {
            fields += ",\"actions\":null";
        } else {
            fields += ",\"actions\":[";
            for (DWORD i = 0; i < a->cActions; ++i)
                fields += std::string(i ? "," : "") + "[" + std::to_string(a->lpsaActions[i].Type) + "," +
                          std::to_string(a->lpsaActions[i].Delay) + "]";
            fields += "]";
        }
    }
    record("{\"fn\":\"ChangeServiceConfig2W\"" + fields + "}");
    return realChangeConfig2(service, level, info);
}

inline NTSTATUS NTAPI addRights(LSA_HANDLE policy, PSID sid, PLSA_UNICODE_STRING rights, ULONG count) {
    record("{\"fn\":\"LsaAddAccountRights\",\"sid\":" + sidText(sid) + ",\"rights\":" + rightsText(rights, count) +
           "}");
    return realAddRights(policy, sid, rights, count);
}

inline NTSTATUS NTAPI removeRights(LSA_HANDLE policy, PSID sid, BOOLEAN all, PLSA_UNICODE_STRING rights,
                                   ULONG count) {
    record("{\"fn\":\"LsaRemoveAccountRights\",\"sid\":" + sidText(sid) + ",\"all\":" + (all ? "true" : "false") +
           ",\"rights\":" + rightsText(rights, count) + "}");
    return realRemoveRights(policy, sid, all, rights, count);
}

// Failed lookups pass straight through, so no recorder is ever handed out with a null real
// function. So do lookups whose name is at most 0xffff, because that value is an ordinal, not a
// string. The module is not checked, so a matching name from any module is hooked.
// SetForegroundWindow and ChangeServiceConfigW are not matched here; they are caught only through
// the import table.
inline FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name) {
    FARPROC real = realGetProcAddress(module, name);
    if (real == nullptr || reinterpret_cast<ULONG_PTR>(name) <= 0xffff) return real;
    // Function pointers of different types are converted through void*. saved is overwritten on
    // every lookup, so it always holds the address from the latest lookup of that name.
    auto hook = [&](auto& saved, auto recorder) {
        saved = reinterpret_cast<std::remove_reference_t<decltype(saved)>>(reinterpret_cast<void*>(real));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(recorder));
    };
    if (std::strcmp(name, "ShellExecuteW") == 0) return hook(realShellExecute, &shellExecute);
    if (std::strcmp(name, "SHChangeNotify") == 0) return hook(realChangeNotify, &changeNotify);
    if (std::strcmp(name, "ChangeServiceConfig2W") == 0) return hook(realChangeConfig2, &changeConfig2);
    if (std::strcmp(name, "LsaAddAccountRights") == 0) return hook(realAddRights, &addRights);
    if (std::strcmp(name, "LsaRemoveAccountRights") == 0) return hook(realRemoveRights, &removeRights);
    return real;
}

// Replaces the import table entry of dll!name in module; the old value goes to original.
template <typename Fn>
bool patchImport(HMODULE module, const char* dll, const char* name, Fn replacement, Fn& original) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;
    // The descriptor array ends at an entry whose Name is zero. Module names are compared without
    // regard to case, as Windows treats them.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // OriginalFirstThunk keeps the import names after loading, while FirstThunk holds the
        // bound addresses that calls go through. When there is no OriginalFirstThunk, the names
        // are read from FirstThunk itself.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk
                                                                                              : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal carry no name to compare, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protect = 0;
            // The import table may sit in read-only pages. Only the one slot is made writable, and
            // its old protection is restored after the write. On any failure, original is left
            // untouched.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protect)) return false;
            original = reinterpret_cast<Fn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protect, &protect);
            return true;
        }
    }
    return false;
}

// Installs the recorders in this executable; the records go to file. An
// executable that does not import a function has nothing to record for it;
// false only when GetProcAddress itself was not found.
inline bool install(const std::wstring& file) {
    // The path is set before any slot is patched, so the first recorded call already finds a file
    // to write to.
    hookFile() = file;
    HMODULE self = GetModuleHandleW(nullptr);
    // These results are ignored. A missing import leaves its real pointer null, but then no
    // recorder stands in for that function either, unless getProcAddress later hands one out.
    patchImport(self, "shell32.dll", "ShellExecuteW", &shellExecute, realShellExecute);
    patchImport(self, "shell32.dll", "SHChangeNotify", &changeNotify, realChangeNotify);
    patchImport(self, "user32.dll", "SetForegroundWindow", &setForeground, realSetForeground);
    patchImport(self, "advapi32.dll", "ChangeServiceConfigW", &changeConfig, realChangeConfig);
    return patchImport(self, "kernel32.dll", "GetProcAddress", &getProcAddress, realGetProcAddress);
}

}  // namespace call_hooks
