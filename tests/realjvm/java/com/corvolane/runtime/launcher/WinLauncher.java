package com.corvolane.runtime.launcher;

import realjvm.Probe;

/** The installer flavour's launcher class. */
public final class WinLauncher {
    private WinLauncher() {}

    public static void main(String[] args) {
        StringBuilder b = new StringBuilder("main");
        for (String arg : args) b.append(' ').append(Probe.show(arg));
        Probe.record(b.toString());
        Probe.maybeThrow("main");
    }
}
