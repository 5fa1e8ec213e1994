// The native splash screen through the stand-in splash library: the image of
// resource 10000 (this test program carries the launcher's image), and every
// error text closing the splash screen again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::string splashFunction(const std::string& line) {
    const size_t at = line.find("\"fn\":\"");
    if (at == std::string::npos) return {};
    return line.substr(at + 6, line.find('"', at + 6) - at - 6);
}

class NativeSplash : public testing::Test {
protected:
    void SetUp() override {
        guiErrors = false;
        narrowConfig.clear();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        home_ = std::wstring(temp) + L"cvl_splash_" + std::to_wstring(GetCurrentProcessId());
        const std::wstring bin = jrekit::layOutRuntime(home_, splashLayout());
        ASSERT_FALSE(bin.empty());
        trace_ = home_ + L"\\trace.jsonl";
        DeleteFileW(trace_.c_str());
        jrekit::setTraceFile(trace_);
        jvmHome = std::string(bin.begin(), bin.end()) + "\\..";
    }

    std::vector<std::string> calls() {
        std::vector<std::string> names;
        for (const std::string& line : jrekit::traceLines(trace_, "splash")) names.push_back(splashFunction(line));
        return names;
    }

    std::wstring home_, trace_;
};

// One process, one splash library: the cases run in this order.
TEST_F(NativeSplash, ShownOnceClosedByEveryErrorText) {
    // Without id 10123 nothing is loaded and nothing is closed.
    showSplashScreen(SW_SHOWNORMAL);
    showError(L"first");
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(GetModuleHandleW((home_ + L"\\bin\\splashscreen.dll").c_str()), nullptr);

    narrowConfig[10123] = "1";
    showSplashScreen(SW_SHOWNORMAL);
    showSplashScreen(SW_SHOWNORMAL);  // already shown: nothing more
    ASSERT_EQ(calls(), (std::vector<std::string>{"SplashInit", "SplashLoadMemory"}));
    const std::string load = jrekit::traceLines(trace_, "splash")[1];
    EXPECT_NE(load.find("\"size\":278"), std::string::npos) << load;

    showError(L"second");
    showError(L"third");
    EXPECT_EQ(calls(), (std::vector<std::string>{"SplashInit", "SplashLoadMemory", "SplashClose", "SplashClose"}));

    // Show command 0 closes it as well.
    showSplashScreen(0);
    EXPECT_EQ(calls().back(), "SplashClose");
    EXPECT_EQ(calls().size(), 5u);
}

}  // namespace
