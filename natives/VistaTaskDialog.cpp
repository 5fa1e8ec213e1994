// Native of VistaTaskDialog: the task dialog with custom buttons, an icon and a
// verification check box, kept behind its owner window while it is shown.
#include <windows.h>

#include <commctrl.h>
#include <jni.h>

#include <string>
#include <vector>

#include "base/Handles.h"
#include "JniHelpers.h"

namespace {

using TaskDialogIndirectFunction = decltype(&TaskDialogIndirect);

// Found in the loaded common controls on the first call that succeeds.
TaskDialogIndirectFunction taskDialogIndirect = nullptr;

constexpr int kFirstButtonId = 101;
constexpr jint kOtherClose = 1000;

struct TimerData {
    HWND owner;
    int notifications;
};

// On every timer tick: put the dialog right behind its owner in the z-order,
// without moving or sizing it; from the sixth tick on without activating it.
HRESULT CALLBACK keepBehindOwner(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    if (notification == TDN_TIMER) {
        auto* timer = reinterpret_cast<TimerData*>(data);
        UINT flags = SWP_NOSIZE | SWP_NOMOVE;
        if (timer->notifications >= 5) flags |= SWP_NOACTIVATE;
        SetWindowPos(dialog, timer->owner, 0, 0, 0, 0, flags);
        ++timer->notifications;
    }
    return S_OK;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_VistaTaskDialog_show0(
    JNIEnv* env, jclass, jlong ownerHandle, jstring title, jstring instruction, jstring content, jint flags,
    jint iconId, jint width, jstring verification, jobjectArray buttons, jint defaultButton) {
    if (taskDialogIndirect == nullptr) {
        if (const HMODULE comctl = GetModuleHandleW(L"Comctl32.dll"))
            taskDialogIndirect = CVL_PROC_ADDRESS(comctl, TaskDialogIndirect);
        if (taskDialogIndirect == nullptr) return 0;
    }

    const WideText titleText = toWideString(env, title);
    const WideText instructionText = toWideString(env, instruction);
    const WideText contentText = toWideString(env, content);
    const WideText verificationText = toWideString(env, verification);
    // A text that could not be read left the JVM's error pending for the caller.
    for (const WideText* text : {&titleText, &instructionText, &contentText, &verificationText})
        if (text->failed()) return 0;
    std::vector<WideText> buttonTexts;
    const jsize buttonCount = buttons != nullptr ? env->GetArrayLength(buttons) : 0;
    for (jsize i = 0; i < buttonCount; ++i) {
        const LocalRef<jstring> text(env, static_cast<jstring>(env->GetObjectArrayElement(buttons, i)));
        buttonTexts.push_back(toWideString(env, text.get()));
        if (buttonTexts.back().failed()) return 0;  // the JVM's error stays pending
    }
    std::vector<TASKDIALOG_BUTTON> buttonTable;
    for (size_t i = 0; i < buttonTexts.size(); ++i)
        buttonTable.push_back({kFirstButtonId + static_cast<int>(i), buttonTexts[i].get()});

    // 0 and -1 both mean that no owner is given.
    const HWND owner = ownerHandle == -1 ? nullptr : reinterpret_cast<HWND>(static_cast<intptr_t>(ownerHandle));

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = static_cast<TASKDIALOG_FLAGS>(flags) | TDF_USE_HICON_MAIN | TDF_CALLBACK_TIMER;
    if (owner != nullptr && !IsIconic(owner)) config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = titleText.get();
    config.hMainIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(iconId & 0xffff)));
    config.pszMainInstruction = instructionText.get();
    config.pszContent = contentText.get();
    config.cButtons = static_cast<UINT>(buttonTable.size());
    config.pButtons = buttonTable.empty() ? nullptr : buttonTable.data();
    config.nDefaultButton = kFirstButtonId + defaultButton;
    config.pszVerificationText = verificationText.get();
    config.cxWidth = static_cast<UINT>(width);
    TimerData timer{owner, 0};
    if (owner != nullptr) {
        config.pfCallback = keepBehindOwner;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(&timer);
    }

    int pressed = 0;
    BOOL verified = FALSE;
    taskDialogIndirect(&config, &pressed, nullptr, &verified);

    const bool custom = pressed >= kFirstButtonId && pressed < kFirstButtonId + static_cast<int>(buttonTable.size());
    const jint result = custom ? pressed - (kFirstButtonId - 1) : kOtherClose;
    return verified ? -result : result;
}

}  // extern "C"
