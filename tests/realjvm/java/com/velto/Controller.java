package com.velto;

import realjvm.Probe;

public final class Controller {
    private Controller() {}

    public static void startupPerformed(String tail) {
        Probe.record("startupPerformed " + Probe.show(tail) + " daemon=" + Thread.currentThread().isDaemon());
        Probe.maybeThrow("startupPerformed");
    }
}
