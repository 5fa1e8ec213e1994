// Placeholder until the download and the manual choice arrive: nothing is
// downloaded or chosen, so the run goes on as one without a runtime. A dialog
// opened only for this step is ended, as the real step does at its end.
#include "JreDownload.h"

#include "Config.h"

void downloadOrChooseJre(HWND dialog) {
    if (dialog != nullptr && configInt(155) != 0) EndDialog(dialog, 0);
}
