// Natives of VistaFileChooser: the common item dialog for opening and saving,
// with dialog options, file-type filters, a start folder, a proposed file name
// and optional check boxes whose states come back when the user confirms.
#include <windows.h>

#include <jni.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "ComOwner.h"
#include "JniHelpers.h"
#include "LateBound.h"
#include "base/SystemLibrary.h"

namespace {

using CreateItemFunction = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
using ItemArrayFunction = HRESULT(WINAPI*)(IShellItem*, REFIID, void**);

// Looked up in shell32 on the first use, and again while either is missing.
CreateItemFunction createItemFromParsingName = nullptr;
ItemArrayFunction itemArrayFromItem = nullptr;

constexpr DWORD kOptionsGroupId = 100000;
constexpr CLSCTX kServerContext = static_cast<CLSCTX>(CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);

bool lookUpShellFunctions() {
    if (createItemFromParsingName != nullptr && itemArrayFromItem != nullptr) return true;
    const HMODULE shell32 = loadSystemLibrary(L"shell32.dll");
    if (shell32 == nullptr) return false;
    createItemFromParsingName = reinterpret_cast<CreateItemFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell32, "SHCreateItemFromParsingName")));
    itemArrayFromItem = reinterpret_cast<ItemArrayFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell32, "SHCreateShellItemArrayFromShellItem")));
    return createItemFromParsingName != nullptr && itemArrayFromItem != nullptr;
}

// The texts of a String array (a null array has none; a null element stays null).
std::vector<WideText> copyTexts(JNIEnv* env, jobjectArray array) {
    std::vector<WideText> texts;
    if (env->ExceptionCheck()) return texts;
    const jsize count = array != nullptr ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < count; ++i) {
        const LocalRef<jstring> text(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
        texts.push_back(toWideString(env, text.get()));
        // No JNI call after one that failed (its error is pending).
        if (env->ExceptionCheck()) break;
    }
    return texts;
}

// One String per item: its file-system path, or null when it has none.
jobjectArray pathArray(JNIEnv* env, IShellItemArray* items) {
    const LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!stringClass) return nullptr;
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return nullptr;
    const jobjectArray array = env->NewObjectArray(static_cast<jsize>(count), stringClass.get(), nullptr);
    if (array == nullptr) return nullptr;
    for (DWORD i = 0; i < count; ++i) {
        ComOwner<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.put()))) continue;
        CoTaskString path;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.get() == nullptr || path.get()[0] == 0)
            continue;
        const LocalRef<jstring> text(env, newJavaString(env, path.get()));
        if (!text) {
            // The JVM's error stays pending for the Java caller; nothing more is made.
            env->DeleteLocalRef(array);
            return nullptr;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text.get());
    }
    return array;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_VistaFileChooser_initialize0(JNIEnv*, jclass) {
    lateBound::CoInitialize(nullptr);
}

JNIEXPORT jobjectArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_VistaFileChooser_displayDialog0(
    JNIEnv* env, jclass, jlong ownerHandle, jstring title, jstring okLabel, jstring startFolder, jstring fileName,
    jint setOptions, jint clearOptions, jboolean save, jstring defaultExtension, jobjectArray filterNames,
    jobjectArray filterPatterns, jint filterIndex, jobjectArray checkBoxLabels, jbooleanArray checkBoxStates) {
    // A pair for every name that has a pattern; a missing text is an empty one.
    const std::vector<WideText> names = copyTexts(env, filterNames);
    const std::vector<WideText> patterns = copyTexts(env, filterPatterns);
    std::vector<COMDLG_FILTERSPEC> filters;
    for (size_t i = 0; i < names.size() && i < patterns.size(); ++i) {
        const wchar_t* name = names[i].get();
        const wchar_t* pattern = patterns[i].get();
        filters.push_back({name != nullptr ? name : L"", pattern != nullptr ? pattern : L""});
    }
    const std::vector<WideText> labels = copyTexts(env, checkBoxLabels);
    // A text that could not be read left the JVM's error pending: no dialog,
    // and the Java caller sees the error.
    if (env->ExceptionCheck()) return nullptr;
    // A box without a state starts clear, and gets no state back.
    ArrayElements<jboolean> states(env, checkBoxStates, ReleaseMode::CopyBack);

    if (!lookUpShellFunctions()) return nullptr;

    ComOwner<IFileDialog> dialog;
    if (save) {
        if (FAILED(lateBound::CoCreateInstance(CLSID_FileSaveDialog, nullptr, kServerContext, IID_IFileSaveDialog,
                                               dialog.putVoid())))
            return nullptr;
    } else if (FAILED(lateBound::CoCreateInstance(CLSID_FileOpenDialog, nullptr, kServerContext, IID_IFileOpenDialog,
                                       dialog.putVoid()))) {
        return nullptr;
    }

    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options)))
        dialog->SetOptions((options | static_cast<DWORD>(setOptions)) & ~static_cast<DWORD>(clearOptions));

    if (!filters.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
        if (filterIndex >= 0) dialog->SetFileTypeIndex(static_cast<UINT>(filterIndex) + 1);
    }

    ComOwner<IFileDialogCustomize> customize;
    if (!labels.empty() && SUCCEEDED(dialog.query(customize)) && customize) {
        const bool grouped = labels.size() > 1;
        if (grouped) customize->StartVisualGroup(kOptionsGroupId, L"Options:");
        for (size_t i = 0; i < labels.size(); ++i) {
            const wchar_t* label = labels[i].get();
            const bool checked = static_cast<jsize>(i) < states.length() && states[static_cast<jsize>(i)] != JNI_FALSE;
            customize->AddCheckButton(static_cast<DWORD>(i + 1), label != nullptr ? label : L"", checked ? TRUE : FALSE);
        }
        if (grouped) customize->EndVisualGroup();
    }

    const WideText extension = toWideString(env, defaultExtension);
    if (extension.get() != nullptr) dialog->SetDefaultExtension(extension.get());
    const WideText titleText = toWideString(env, title);
    if (titleText.get() != nullptr) dialog->SetTitle(titleText.get());
    const WideText okText = toWideString(env, okLabel);
    if (okText.get() != nullptr) dialog->SetOkButtonLabel(okText.get());

    dialog->ClearClientData();

    const WideText folder = toWideString(env, startFolder);
    if (folder.get() != nullptr) {
        ComOwner<IShellItem> folderItem;
        if (SUCCEEDED(createItemFromParsingName(folder.get(), nullptr, IID_IShellItem, folderItem.putVoid())) && folderItem)
            dialog->SetFolder(folderItem.get());
    }
    const WideText name = toWideString(env, fileName);
    if (name.get() != nullptr) dialog->SetFileName(name.get());

    const HWND owner = ownerHandle == -1 ? nullptr : reinterpret_cast<HWND>(static_cast<intptr_t>(ownerHandle));
    if (dialog->Show(owner) != S_OK) return nullptr;

    if (customize) {
        for (jsize i = 0; i < static_cast<jsize>(labels.size()) && i < states.length(); ++i) {
            BOOL checked = FALSE;
            if (SUCCEEDED(customize->GetCheckButtonState(static_cast<DWORD>(i + 1), &checked)))
                states[i] = checked ? JNI_TRUE : JNI_FALSE;
        }
    }

    ComOwner<IShellItemArray> items;
    if (save) {
        ComOwner<IShellItem> item;
        if (FAILED(dialog->GetResult(item.put())) || !item ||
            FAILED(itemArrayFromItem(item.get(), IID_IShellItemArray, items.putVoid())))
            return nullptr;
    } else {
        ComOwner<IFileOpenDialog> open;
        if (FAILED(dialog.query(open)) || FAILED(open->GetResults(items.put()))) return nullptr;
    }
    if (!items) return nullptr;
    return pathArray(env, items.get());
}

}  // extern "C"
