// The task dialog's native in a process that has not loaded the common
// controls: the function is looked up among the loaded modules only, so the
// dialog is not available and the result is 0.
#include <gtest/gtest.h>
#include <windows.h>

#include "NativesHarness.h"

namespace {

TEST(VistaTaskDialogUnavailable, WithoutTheCommonControlsLoadedTheResultIsZero) {
    const natives_harness::Run run = natives_harness::runScript(
        "native VistaTaskDialog.show0 [0, \"Title\", \"Instruction\", null, 0, 32516, 0, null, [\"One\"], 0]\n"
        "native VistaTaskDialog.show0 [0, \"Title\", \"Instruction\", null, 0, 32516, 0, \"Verify\", [], 0]\n",
        {"VistaTaskDialog"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].result(), "0");
    EXPECT_EQ(run.calls[1].result(), "0");
}

}  // namespace
