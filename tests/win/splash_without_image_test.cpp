// A launcher without resource 10000 hands the splash library no image: it does
// not show the splash screen at all, and error texts have nothing to close.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "runtime/JvmState.h"
#include "base/Log.h"
#include "jvm/Splash.h"

namespace {

jrekit::Layout splashLayout() {
    jrekit::Layout layout;
    layout.splash = true;
    return layout;
}

TEST(NativeSplashWithoutImage, NoImageNoSplashScreen) {
    ASSERT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(10000), MAKEINTRESOURCEW(10)), nullptr);
    guiErrors = false;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring home = std::wstring(temp) + L"cvl_splash_noimage_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring bin = jrekit::layOutRuntime(home, splashLayout());
    ASSERT_FALSE(bin.empty());
    const std::wstring trace = home + L"\\trace.jsonl";
    DeleteFileW(trace.c_str());
    jrekit::setTraceFile(trace);
    jvmHome = std::string(bin.begin(), bin.end()) + "\\..";
    narrowConfig[10123] = "1";

    showSplashScreen(SW_SHOWNORMAL);
    showError(L"an error");
    EXPECT_EQ(jrekit::traceLines(trace, "splash"), std::vector<std::string>{});
}

}  // namespace
