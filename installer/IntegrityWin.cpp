#include <windows.h>

#include <commctrl.h>

#include <string>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "Integrity.h"
#include "IntegrityCheck.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "overlay/OwnExecutable.h"

namespace {

constexpr int kProgressBarId = 1001;

class DialogProgressBar final : public integrity::ProgressBar {
public:
    explicit DialogProgressBar(HWND dialog) : dialog_(dialog) {}
    void setRange(int low, int high) override {
        SendDlgItemMessageW(dialog_, kProgressBarId, PBM_SETRANGE, 0, MAKELPARAM(low, high));
    }
    void setPosition(int position) override {
        SendDlgItemMessageW(dialog_, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }

private:
    HWND dialog_;
};

// The damaged-file message: a message box, or standard error where the
// launcher shows no windows (quiet and console runs), so that an unattended
// installation ends instead of waiting for a click nobody gives.
void reportDamagedFile(HWND owner) {
    const std::wstring text = configWide(ConfigId::installerCorrupted);
    if (guiErrors) {
        MessageBoxW(owner, text.c_str(), configWide(ConfigId::installerTitle).c_str(), MB_ICONERROR | MB_OK);
        return;
    }
    logError(L"%s", text.c_str());
    writeStandardError(text);
}

}  // namespace

void verifyPayloadIntegrity(HWND progressDialog) {
    integrity::Result result;
    {
        const UniqueFile file = openOwnExecutable();
        FileSource source(file.get());
        overlay::Reader in(source);
        overlay::PeLayout pe;
        // The configuration block was read through the same walk, so it succeeds
        // unless the file changed since.
        if (!overlay::locateOverlay(in, pe, [](const overlay::PeLayout&, int) {})) failRead(in);
        logMessage(L"starting at %d", static_cast<int>(source.position()));

        DialogProgressBar bar(progressDialog);
        result = integrity::checkOverlay(in, source, integrityCheckEnabled,
                                         progressDialog != nullptr ? &bar : nullptr);
    }
    switch (result.verdict) {
    case integrity::Verdict::Passed:
    case integrity::Verdict::Skipped:
        return;
    case integrity::Verdict::ReadFailed:
        fatalMessage(ConfigId::messageInternalError, "34");
    case integrity::Verdict::Mismatch:
        break;
    }
    reportDamagedFile(progressDialog);
    exitLauncher(1);
}
