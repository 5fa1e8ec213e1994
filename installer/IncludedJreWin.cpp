// Placeholder until the included runtime's extraction arrives: nothing is
// unpacked or loaded, so the run goes on as one without a runtime.
#include "IncludedJre.h"

void extractIncludedJre(HWND) {}
void useExtractedJre() {}
