// Natives of com/corvolane/runtime/installer/platform/win32/ShellLink: shortcut
// files (.lnk) made through the shell's link object, the shell told of new
// files, and COM set up for the calling thread. The link natives expect COM to
// be initialised on their thread (initialize0).
#include <windows.h>

#include <jni.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "ComOwner.h"
#include "JniHelpers.h"
#include "LateBound.h"

namespace {

// {00021401-0000-0000-C000-000000000046}
constexpr CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
constexpr IID kShellLinkWide = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214EE-0000-0000-C000-000000000046}
constexpr IID kShellLinkNarrow = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD kRunAsUser = 0x2000;  // SLDF_RUNAS_USER

// Saves the prepared link, after marking it to run as administrator when asked.
// False when the link object lacks an interface or refuses a step; then
// nothing is saved.
template <typename Link>
bool saveLink(const ComOwner<Link>& link, bool runAsAdministrator, const wchar_t* linkFile) {
    ComOwner<IPersistFile> file;
    if (FAILED(link.query(file))) return false;
    if (runAsAdministrator) {
        ComOwner<IShellLinkDataList> dataList;
        if (FAILED(link.query(dataList))) return false;
        DWORD flags = 0;
        if (FAILED(dataList->GetFlags(&flags))) return false;
        if (FAILED(dataList->SetFlags(flags | kRunAsUser))) return false;
    }
    return file->Save(linkFile, TRUE) == S_OK;
}

// The 8-bit text of a byte array: up to its first NUL, and never past its end.
class NarrowText {
public:
    NarrowText(JNIEnv* env, jbyteArray array) {
        const ArrayElements<jbyte> bytes(env, array, ReleaseMode::Abort);
        if (bytes.get() == nullptr) return;
        present_ = true;
        for (jsize i = 0; i < bytes.length() && bytes[i] != 0; ++i) text_.push_back(static_cast<char>(bytes[i]));
    }
    const char* get() const { return present_ ? text_.c_str() : nullptr; }

private:
    bool present_ = false;
    std::string text_;
};

// The UTF-16 path of a byte array: up to its first NUL unit, and never past its end.
class WidePathBytes {
public:
    WidePathBytes(JNIEnv* env, jbyteArray array) {
        const ArrayElements<jbyte> bytes(env, array, ReleaseMode::Abort);
        if (bytes.get() == nullptr) return;
        present_ = true;
        for (jsize i = 0; i + 1 < bytes.length(); i += 2) {
            const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0) break;
            text_.push_back(unit);
        }
    }
    const wchar_t* get() const { return present_ ? text_.c_str() : nullptr; }

private:
    bool present_ = false;
    std::wstring text_;
};

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ShellLink_createWide0(
    JNIEnv* env, jclass, jstring linkFile, jstring target, jstring workingDirectory, jstring iconFile, jstring arguments,
    jboolean runAsAdministrator, jstring description, jint showCommand) {
    const WideText file = toWideString(env, linkFile);
    const WideText path = toWideString(env, target);
    const WideText directory = toWideString(env, workingDirectory);
    const WideText icon = toWideString(env, iconFile);
    const WideText args = toWideString(env, arguments);
    const WideText text = toWideString(env, description);

    // Without a file name the link could only be "saved" to nowhere.
    if (file.get() == nullptr) return JNI_FALSE;
    ComOwner<IShellLinkW> link;
    if (FAILED(lateBound::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkWide,
                                           link.putVoid())))
        return JNI_FALSE;
    // A new link has no target and no working directory: a null one is left
    // unset rather than handed to setters that require a text.
    if (path.get() != nullptr) link->SetPath(path.get());
    if (directory.get() != nullptr) link->SetWorkingDirectory(directory.get());
    if (icon.get() != nullptr) link->SetIconLocation(icon.get(), 0);
    if (args.get() != nullptr) link->SetArguments(args.get());
    if (text.get() != nullptr) link->SetDescription(text.get());
    link->SetShowCmd(showCommand);
    return saveLink(link, runAsAdministrator != JNI_FALSE, file.get()) ? JNI_TRUE : JNI_FALSE;
}

// Exported for callers that hold 8-bit texts; never registered with the JVM.
JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ShellLink_create0(
    JNIEnv* env, jclass, jstring linkFile, jbyteArray target, jbyteArray workingDirectory, jbyteArray iconFile,
    jbyteArray arguments, jboolean runAsAdministrator, jbyteArray description) {
    const WideText file = toWideString(env, linkFile);
    const NarrowText path(env, target);
    const NarrowText directory(env, workingDirectory);
    const NarrowText icon(env, iconFile);
    const NarrowText args(env, arguments);
    const NarrowText text(env, description);

    if (file.get() == nullptr) return JNI_FALSE;
    ComOwner<IShellLinkA> link;
    if (FAILED(lateBound::CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkNarrow,
                                           link.putVoid())))
        return JNI_FALSE;
    if (path.get() != nullptr) link->SetPath(path.get());
    if (directory.get() != nullptr) link->SetWorkingDirectory(directory.get());
    if (icon.get() != nullptr) link->SetIconLocation(icon.get(), 0);
    if (args.get() != nullptr) link->SetArguments(args.get());
    if (text.get() != nullptr) link->SetDescription(text.get());
    return saveLink(link, runAsAdministrator != JNI_FALSE, file.get()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ShellLink_changeNotify0(JNIEnv* env, jclass,
                                                                                                       jbyteArray created,
                                                                                                       jbyteArray updated) {
    const WidePathBytes createdPath(env, created);
    const WidePathBytes updatedPath(env, updated);
    // A missing array names no item: there is nothing to tell the shell about it.
    if (createdPath.get() != nullptr)
        lateBound::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, createdPath.get(), nullptr);
    if (updatedPath.get() != nullptr)
        lateBound::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, updatedPath.get(), nullptr);
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ShellLink_initialize0(JNIEnv*, jclass) {
    lateBound::CoInitialize(nullptr);
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_ShellLink_uninitialize(JNIEnv*, jclass) {
    lateBound::CoUninitialize();
    return JNI_TRUE;
}

}  // extern "C"
