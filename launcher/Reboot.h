// The reboot mode shared by both launchers ("__cvl_reboot" as the whole
// command-line tail): reboots the machine after a delay.
#pragma once

void delayedReboot();
