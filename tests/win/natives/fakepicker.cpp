// A stand-in for the directory object picker, registered for the picker's
// class by the object picker tests (Wine has no picker dialog). It writes what
// it was initialised with and the owner it was shown with to the file named by
// CVL_FAKE_PICKER_LOG, and answers the dialog as CVL_FAKE_PICKER_MODE says:
// "cancel" (S_FALSE), "fail" (E_FAIL) or "select" (four chosen objects, among
// them one without a SID and one whose SID bytes are damaged).
#include <windows.h>

#include <objbase.h>
#include <objsel.h>
#include <oleauto.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives an empty string when the variable is unset, and also when it needs 1024 characters or
// more. In that case GetEnvironmentVariableW returns the size it needs instead of the length.
std::wstring environment(const wchar_t* name) {
    wchar_t value[1024] = L"";
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? value : L"";
}

// The file is opened, appended to and closed for each line. That way the picker and the data
// object can both write without sharing a handle, and the lines stay in call order. Nothing is
// written when the variable is unset or the file cannot be opened.
void log(const std::string& line) {
    const std::wstring file = environment(L"CVL_FAKE_PICKER_LOG");
    if (file.empty()) return;
    const HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const std::string text = line + "\n";
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

std::string narrow(const wchar_t* text) {
    // "(null)" is the text the tests expect for an absent computer name, domain controller name or
    // path.
    if (text == nullptr) return "(null)";
    std::string out;
    // Any character outside ASCII becomes '?'.
    for (; *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

// Prints "0x" followed by lowercase hex without padding, so 192 becomes "0xc0", as in the expected
// scope lines.
std::string hex(unsigned long value) {
    char text[16];
    snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

struct Choice {
    const wchar_t* name;
    const wchar_t* path;
    const wchar_t* cls;
    const wchar_t* upn;
    std::vector<BYTE> sid;  // empty: no fetched value at all
};

// Parses the text form of a SID and copies exactly GetLengthSid bytes before the system's copy is
// freed. A string that does not parse gives an empty vector, which counts as no fetched value.
std::vector<BYTE> sidBytes(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    std::vector<BYTE> out(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
    return out;
}

// The selection list in one block of global memory: the list, the fetched
// values (one VARIANT per choice), then the texts.
HGLOBAL selectionList() {
    // The fourth entry's three bytes are given directly instead of being parsed, so they do not
    // form a whole SID.
    const std::vector<Choice> choices = {
        {L"Alice", L"WinNT://WORKGROUP/HOST/Alice", L"user", L"alice@example.org", sidBytes(L"S-1-5-21-1-2-3-1001")},
        {L"Administrators", nullptr, L"group", nullptr, sidBytes(L"S-1-5-32-544")},
        {L"NoSid", L"WinNT://X", L"user", nullptr, {}},
        {L"Damaged", nullptr, nullptr, nullptr, {1, 5, 0}},
    };
    // The list's header already declares an array of entries, and offsetof is taken up to it so
    // the size covers every entry. With four choices, that is room for four DS_SELECTION entries.
    const size_t head = offsetof(DS_SELECTION_LIST, aDsSelection) + choices.size() * sizeof(DS_SELECTION);
    const size_t variants = choices.size() * sizeof(VARIANT);
    size_t textSize = 0;
    // Sums every text that is present with its terminator. Absent texts take no room.
    for (const Choice& c : choices)
        for (const wchar_t* t : {c.name, c.path, c.cls, c.upn})
            if (t) textSize += (wcslen(t) + 1) * sizeof(wchar_t);
    // Zero-initialised memory leaves any field not set below at zero. The SAFEARRAYs are allocated
    // separately, outside this block.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, head + variants + textSize);
    auto* base = static_cast<BYTE*>(GlobalLock(memory));
    auto* list = reinterpret_cast<DS_SELECTION_LIST*>(base);
    auto* values = reinterpret_cast<VARIANT*>(base + head);
    auto* text = reinterpret_cast<wchar_t*>(base + head + variants);
    // Copies a text into the text area and moves past its terminator. A null text stays null in
    // the entry.
    auto put = [&](const wchar_t* t) -> PWSTR {
        if (t == nullptr) return nullptr;
        PWSTR at = text;
        wcscpy(text, t);
        text += wcslen(t) + 1;
        return at;
    };
    list->cItems = static_cast<ULONG>(choices.size());
    // One attribute is fetched per choice, which matches the single VARIANT each entry points to.
    list->cFetchedAttributes = 1;
    for (size_t i = 0; i < choices.size(); ++i) {
        const Choice& c = choices[i];
        DS_SELECTION& s = list->aDsSelection[i];
        s.pwzName = put(c.name);
        s.pwzADsPath = put(c.path);
        s.pwzClass = put(c.cls);
        s.pwzUPN = put(c.upn);
        s.pvarFetchedAttributes = &values[i];
        s.flScopeType = DSOP_SCOPE_TYPE_TARGET_COMPUTER;
        // A choice with no SID bytes keeps an empty VARIANT. The others get a one-dimensional byte
        // SAFEARRAY holding the bytes.
        VariantInit(&values[i]);
        if (!c.sid.empty()) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(c.sid.size()));
            void* data = nullptr;
            SafeArrayAccessData(array, &data);
            std::memcpy(data, c.sid.data(), c.sid.size());
            SafeArrayUnaccessData(array);
            values[i].vt = VT_ARRAY | VT_UI1;
            values[i].parray = array;
        }
    }
    // The block is unlocked before it is handed over, and the receiver locks it again to read it.
    GlobalUnlock(memory);
    return memory;
}

class Selection final : public IDataObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        // The release is logged before the object is deleted, so the log shows when the native let
        // go of it.
        if (n == 0) {
            log("data object released");
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // Registering the same name always gives the same format number. The request matches when
        // the native asked for the format by that name.
        const UINT wanted = RegisterClipboardFormatW(L"CFSTR_DSOP_DS_SELECTION_LIST");
        log("GetData format " + std::string(format->cfFormat == wanted ? "selection list" : "other") + " aspect " +
            std::to_string(format->dwAspect) + " index " + std::to_string(format->lindex) + " tymed " +
            std::to_string(format->tymed));
        // Any other format, or a medium other than global memory, is refused.
        if (format->cfFormat != wanted || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        // Every call builds a fresh block. pUnkForRelease is null, so whoever releases the medium
        // frees the block.
        medium->hGlobal = selectionList();
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    // Only GetData is needed to hand over the selection. Every other method reports that it is not
    // implemented.
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    // The object starts owned by whoever received it from InvokeDialog.
    LONG refs_ = 1;
};

class Picker final : public IDsObjectPicker {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDsObjectPicker) {
            *out = static_cast<IDsObjectPicker*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            log("picker released");
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE Initialize(PDSOP_INIT_INFO init) override {
        // The log line shows the size, target computer, scope count, options and attribute count,
        // followed by the first attribute's name or "-" when there is none.
        log("init size " + std::to_string(init->cbSize) + " computer " + narrow(init->pwzTargetComputer) + " scopes " +
            std::to_string(init->cDsScopeInfos) + " options " + hex(init->flOptions) + " attributes " +
            std::to_string(init->cAttributesToFetch) + " " +
            (init->cAttributesToFetch > 0 ? narrow(init->apwzAttributeNames[0]) : std::string("-")));
        // One log line per scope, showing its type, flags and filter words.
        for (ULONG i = 0; i < init->cDsScopeInfos; ++i) {
            const DSOP_SCOPE_INIT_INFO& s = init->aDsScopeInfos[i];
            log("scope size " + std::to_string(s.cbSize) + " type " + hex(s.flType) + " flags " + hex(s.flScope) +
                " uplevel " + hex(s.FilterFlags.Uplevel.flBothModes) + " mixed " +
                hex(s.FilterFlags.Uplevel.flMixedModeOnly) + " native " + hex(s.FilterFlags.Uplevel.flNativeModeOnly) +
                " downlevel " + hex(s.FilterFlags.flDownlevel) + " dc " + narrow(s.pwzDcName) + " path " +
                narrow(s.pwzADsPath));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InvokeDialog(HWND owner, IDataObject** selection) override {
        wchar_t title[128] = L"";
        GetWindowTextW(owner, title, 128);
        log("dialog owner " + narrow(title));
        *selection = nullptr;
        const std::wstring mode = environment(L"CVL_FAKE_PICKER_MODE");
        if (mode == L"cancel") return S_FALSE;
        // Any mode other than "cancel" or "select", including none at all, makes the dialog fail.
        if (mode != L"select") return E_FAIL;
        *selection = new Selection;
        return S_OK;
    }

private:
    LONG refs_ = 1;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a global that is never deleted, so reference counting is ignored and AddRef
    // does not run in QueryInterface.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        Picker* picker = new Picker;
        // QueryInterface adds the caller's reference, and Release then drops the one from
        // construction. If the interface is not supported, Release takes the count to zero, which
        // deletes the picker and logs its release.
        const HRESULT hr = picker->QueryInterface(iid, out);
        picker->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID cls, REFIID iid, void** out) {
    // Only the picker's class is served. Any other class id is refused.
    if (cls != CLSID_DsObjectPicker) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

// The DLL always asks to stay loaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
