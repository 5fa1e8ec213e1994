/*
 * Loads the Java runtime's splashscreen.dll, resolves its SplashInit, SplashLoadMemory and
 * SplashClose entry points, and hands it the image embedded in the launcher's own executable. All
 * state lives in one process-wide NativeSplash object: showSplashScreen fills it and marks it
 * shown, and both close paths read it. jvmHome must hold the runtime directory before the first
 * nonzero showSplashScreen. configureJavaSplash is separate from the native library: it reads the
 * two configured text lines and passes them to the Java side.
 */
#include <windows.h>

#include <jni.h>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "runtime/JvmState.h"
#include "base/Log.h"
#include "jvm/JavaSide.h"
#include "jvm/Splash.h"

namespace {

// Name of the image resource; splashImage looks it up under type 10, the RCDATA type.
constexpr int kSplashImageId = 10000;

// The splash library stays loaded for the life of the process.
struct NativeSplash {
    using InitFn = void (*)();
    using LoadMemoryFn = int (*)(void* data, int size);
    using CloseFn = void (*)();
    // Resolved together in showSplashScreen; if any of the three is missing, showSplashScreen
    // returns before shown is set.
    InitFn init = nullptr;
    LoadMemoryFn loadMemory = nullptr;
    CloseFn close = nullptr;
    // Set once init and loadMemory have run, whatever loadMemory returned, and never cleared, so
    // later nonzero show calls return at once and a close can run again.
    bool shown = false;
};

// The single instance shared by showSplashScreen and closeSplashScreen.
NativeSplash splash;

// Gates showSplashScreen and closeSplashScreen only; configureJavaSplash does not consult it.
bool nativeSplashConfigured() { return configInt(ConfigId::javaSplashScreen) != 0; }

struct SplashImage {
    HRSRC resource = nullptr;
    void* data = nullptr;
    DWORD size = 0;
};

// Resource 10000 of the launcher executable; empty when it has none.
SplashImage splashImage() {
    SplashImage image;
    HMODULE self = GetModuleHandleW(nullptr);
    // A launcher built without this resource yields the empty image here, and showSplashScreen
    // then logs an error and shows nothing.
    image.resource = FindResourceW(self, MAKEINTRESOURCEW(kSplashImageId), MAKEINTRESOURCEW(10));
    if (image.resource == nullptr) return image;
    HGLOBAL loaded = LoadResource(self, image.resource);
    image.data = loaded != nullptr ? LockResource(loaded) : nullptr;
    image.size = SizeofResource(self, image.resource);
    // A resource that cannot be locked, or has zero size, resets all three fields, so callers only
    // need to test data.
    if (image.data == nullptr || image.size == 0) image = {};
    return image;
}

}  // namespace

void showSplashScreen(int showCommand) {
    if (!nativeSplashConfigured()) return;
    // Closing does not unload the library and leaves shown set.
    if (showCommand == 0) {
        if (splash.shown && splash.close != nullptr) splash.close();
        return;
    }
    if (splash.shown) return;

    // For example, a jvmHome of C:\jre gives C:\jre\bin\splashscreen.dll.
    const std::string libraryPath = jvmHome + "\\bin\\splashscreen.dll";
    logMessage(L"loading splashscreen dll from %S", libraryPath.c_str());
    // The handle is never freed, which keeps the three function pointers valid for the rest of the
    // process.
    HMODULE library = LoadLibraryA(libraryPath.c_str());
    if (library == nullptr) {
        logError(L"Could not load splashscreen.dll");
        return;
    }
    splash.close = reinterpret_cast<NativeSplash::CloseFn>(reinterpret_cast<void*>(GetProcAddress(library, "SplashClose")));
    splash.init = reinterpret_cast<NativeSplash::InitFn>(reinterpret_cast<void*>(GetProcAddress(library, "SplashInit")));
    splash.loadMemory = reinterpret_cast<NativeSplash::LoadMemoryFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "SplashLoadMemory")));
    // Pointers that were found stay stored, but shown stays false, so no close path calls through
    // them.
    if (splash.close == nullptr || splash.init == nullptr || splash.loadMemory == nullptr) {
        logError(L"Could not find functions in splashscreen.dll");
        return;
    }

    // A launcher without an image shows no splash screen: the library is never
    // handed a missing image.
    const SplashImage image = splashImage();
    if (image.data == nullptr) {
        logError(L"no splash image in the launcher");
        return;
    }
    // init must come before loadMemory; loadMemory's result is only logged.
    splash.init();
    const int result = splash.loadMemory(image.data, static_cast<int>(image.size));
    logMessage(L"splash load memory returned %d (%p, %p, %d)", result, static_cast<void*>(image.resource), image.data,
               static_cast<int>(image.size));
    splash.shown = true;
}

void closeSplashScreen() {
    // Each call while shown closes again; nothing records that a close already happened.
    if (!nativeSplashConfigured() || !splash.shown || splash.close == nullptr) return;
    // The flag stays set: every later error text closes it again.
    splash.close();
}

void configureJavaSplash(JNIEnv* env) {
    // Without a JNI environment nothing is handed over.
    if (env == nullptr) return;
    SplashSettings settings;
    settings.flag = configInt(ConfigId::splashFlag) != 0;
    // Each line takes text, x, y, colour, size and style in this order; the texts are cut to 1999
    // bytes by the capacity of 2000, and absent ids give empty text or 0.
    settings.line1 = {configString(ConfigId::splashText1, 2000), configInt(ConfigId::splashText1X),
                      configInt(ConfigId::splashText1Y), configString(ConfigId::splashText1Color, 2000),
                      configInt(ConfigId::splashText1Size), configInt(ConfigId::splashText1Style)};
    settings.line2 = {configString(ConfigId::splashText2, 2000), configInt(ConfigId::splashText2X),
                      configInt(ConfigId::splashText2Y), configString(ConfigId::splashText2Color, 2000),
                      configInt(ConfigId::splashText2Size), configInt(ConfigId::splashText2Style)};
    handOverSplashSettings(env, settings);
}
