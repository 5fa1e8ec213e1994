package com.corvolane.runtime.installer.platform.win32;

import realjvm.Probe;

public final class Common {
    private Common() {}

    public static void initFromLauncher(boolean registered) {
        Probe.record("initFromLauncher " + registered);
        Probe.maybeThrow("initFromLauncher");
    }
}
