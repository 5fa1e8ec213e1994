package com.corvolane.runtime.launcher;

import realjvm.Probe;

public final class FirstRun {
    private FirstRun() {}

    /** realjvm.firstRun: "throw", "false", otherwise true. */
    public static boolean firstRun() {
        Probe.record("firstRun");
        Probe.maybeThrow("firstRun");
        return !"false".equals(System.getProperty("realjvm.firstRun"));
    }
}
