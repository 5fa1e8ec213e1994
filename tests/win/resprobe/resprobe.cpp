// resprobe FILE: what the Windows API reads from an executable's resources,
// one "key value" line each, in UTF-8 on standard output:
//   group <n>                          images in icon group 1001
//   icon <size> <id> <bytes> <w>x<h>   the icon the system picks for a size,
//                                      and what LoadImageW makes of it
//   fixed <file> <product> <type>      VS_FIXEDFILEINFO from VerQueryValueW
//   translation <lang> <codepage>
//   string <key>=<value>               from \StringFileInfo\040904B0
//   runlevel <level> <uiaccess>        of the manifest's activation context
//   splash <bytes> <fnv1a64>           RCDATA 10000
//   dialog <id> <bytes>                dialogs 103 and 104
// A step that fails prints "<key> error <GetLastError()>".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Appends a newline and converts to UTF-8 in two calls: the first sizes the buffer, the second
// fills it. The bytes go straight to the standard output handle, so no C runtime text-mode
// translation touches them.
void out(const std::wstring& line) {
    const std::wstring text = line + L"\n";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring number(unsigned long long v) { return std::to_wstring(v); }

std::wstring version(DWORD ms, DWORD ls) {
    return number(HIWORD(ms)) + L"." + number(LOWORD(ms)) + L"." + number(HIWORD(ls)) + L"." + number(LOWORD(ls));
}

// Returns null when the resource is missing or cannot be loaded, leaving GetLastError for the
// caller's error line; size is written only once the resource is found.
const void* resourceData(HMODULE module, const wchar_t* type, WORD id, DWORD& size) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    size = SizeofResource(module, found);
    return loaded ? LockResource(loaded) : nullptr;
}

void icons(HMODULE module) {
    DWORD size = 0;
    const auto* group = static_cast<const BYTE*>(resourceData(module, RT_GROUP_ICON, 1001, size));
    // A group directory begins with three WORDs (reserved, type, count), so six bytes are needed
    // before the count at index 2 can be read.
    if (!group || size < 6) {
        out(L"group error " + number(GetLastError()));
        return;
    }
    out(L"group " + number(reinterpret_cast<const WORD*>(group)[2]));
    for (int px : {16, 32, 48, 256}) {
        // The system picks, among the group's entries, the RT_ICON id that fits px best; bytes
        // stays 0 when that id has no resource.
        const int id = LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group), TRUE, px, px, LR_DEFAULTCOLOR);
        DWORD bytes = 0;
        resourceData(module, RT_ICON, static_cast<WORD>(id), bytes);
        std::wstring loaded = L"none";
        // The group itself is loaded at the requested size, so the printed dimensions show what
        // the system produced, not the entry chosen above.
        if (HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1001), IMAGE_ICON, px, px, 0))) {
            ICONINFO info{};
            if (GetIconInfo(icon, &info)) {
                BITMAP bitmap{};
                // A monochrome icon has no colour bitmap, and its mask stacks the AND and XOR
                // halves, so the height printed is then twice px.
                GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
                loaded = number(bitmap.bmWidth) + L"x" + number(bitmap.bmHeight);
                // GetIconInfo hands back new bitmaps owned by the caller; deleting both keeps each
                // loop pass from leaking GDI objects.
                if (info.hbmColor) DeleteObject(info.hbmColor);
                if (info.hbmMask) DeleteObject(info.hbmMask);
            }
            DestroyIcon(icon);
        }
        out(L"icon " + number(px) + L" " + number(id) + L" " + number(bytes) + L" " + loaded);
    }
}

void versionInfo(const wchar_t* file) {
    DWORD handle = 0;
    // Version data is read from the path, not from the loaded module.
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) {
        out(L"fixed error " + number(GetLastError()));
        return;
    }
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, block.data())) {
        out(L"fixed error " + number(GetLastError()));
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        out(L"fixed " + version(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + L" " +
            version(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + L" " + number(fixed->dwFileType));
    }
    // Only the first language and code page pair is printed, as four hex digits each, e.g. "0409
    // 04b0".
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        wchar_t text[32];
        swprintf(text, 32, L"%04x %04x", static_cast<const WORD*>(value)[0], static_cast<const WORD*>(value)[1]);
        out(std::wstring(L"translation ") + text);
    }
    // The strings are always looked up under 040904B0, whatever translation was printed above; an
    // absent key prints nothing.
    for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                               L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        if (VerQueryValueW(block.data(), path.c_str(), &value, &length))
            out(std::wstring(L"string ") + key + L"=" + static_cast<const wchar_t*>(value));
    }
}

void runLevel(const wchar_t* file) {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = file;
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        out(L"runlevel error " + number(GetLastError()));
        return;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION info{};
    SIZE_T written = 0;
    // RunLevel is printed as the numeric value of the ACTCTX_REQUESTED_RUN_LEVEL enumeration.
    if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &info, sizeof info, &written))
        out(L"runlevel " + number(info.RunLevel) + L" " + number(info.UiAccess));
    else
        out(L"runlevel error " + number(GetLastError()));
    ReleaseActCtx(context);
}

void splash(HMODULE module) {
    DWORD size = 0;
    const auto* data = static_cast<const BYTE*>(resourceData(module, RT_RCDATA, 10000, size));
    if (!data) {
        out(L"splash error " + number(GetLastError()));
        return;
    }
    // 64-bit FNV-1a: start at the offset basis, then for each byte XOR it in before multiplying by
    // the prime. An empty resource prints the basis unchanged.
    uint64_t digest = 0xcbf29ce484222325ull;
    for (DWORD i = 0; i < size; ++i) {
        digest ^= data[i];
        digest *= 0x100000001b3ull;
    }
    wchar_t hex[20];
    swprintf(hex, 20, L"%016llx", static_cast<unsigned long long>(digest));
    out(L"splash " + number(size) + L" " + hex);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        out(L"usage: resprobe FILE");
        return 2;
    }
    // Loading as a data file and image resource runs none of the file's code but makes its
    // resources reachable through module.
    HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        out(L"load error " + number(GetLastError()));
        return 1;
    }
    icons(module);
    versionInfo(argv[1]);
    runLevel(argv[1]);
    splash(module);
    // A missing dialog prints "none" rather than an error code.
    for (WORD id : {103, 104}) {
        DWORD size = 0;
        out(L"dialog " + number(id) + L" " + (resourceData(module, RT_DIALOG, id, size) ? number(size) : L"none"));
    }
    FreeLibrary(module);
    return 0;
}
