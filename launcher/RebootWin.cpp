// Placeholder until the reboot work lands: the reboot mode does nothing yet.
#include "Reboot.h"

void delayedReboot() {}
