/*
 * Chooses the language id for the launcher's locale, maps it through localeForLanguageId, logs the
 * result and records its parts.
 */
#include <windows.h>

#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "base/Locale.h"
#include "base/Log.h"

std::string detectLocale(const std::vector<std::wstring>* args) {
    // The low 16 bits of the user's default locale are its language id. This id stays the
    // candidate when formatasdefault is requested, or when the UI-language function cannot be
    // found.
    auto candidate = static_cast<uint16_t>(GetUserDefaultLCID() & 0xFFFF);
    bool formatAsDefault = false;
    if (args != nullptr) {
        formatAsDefault = formatAsDefaultRequested(*args);
        logMessage(L"sun.locale.formatasdefault is %S", formatAsDefault ? "true" : "false");
    }
    if (!formatAsDefault) {
        // Normally the user-interface language decides; it is asked for by name
        // because older systems lack the function.
        if (HMODULE kernel = loadSystemLibrary(L"Kernel32.DLL")) {
            if (auto uiLanguage = CVL_PROC_ADDRESS(kernel, GetUserDefaultUILanguage))
                candidate = uiLanguage();
        }
    }
    const std::string locale = localeForLanguageId(candidate);
    logMessage(L"language/country is %S", locale.c_str());
    recordLocaleParts(locale);
    return locale;
}
