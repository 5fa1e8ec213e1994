package com.velto.runtime;

import realjvm.Probe;

/** The other flavour's launcher class, which also takes the splash texts. */
public final class WinLauncher {
    private WinLauncher() {}

    public static void main(String[] args) {
        Probe.record("main " + args.length);
        Probe.maybeThrow("main");
    }

    public static void initAwtSplashConfig(boolean always, boolean flag, String text1, int a1, int b1, String colour1,
                                           int c1, int d1, String text2, int a2, int b2, String colour2, int c2, int d2) {
        Probe.record("initAwtSplashConfig " + always + " " + flag + " " + Probe.show(text1) + " " + a1 + " " + b1 + " "
                     + Probe.show(colour1) + " " + c1 + " " + d1 + " " + Probe.show(text2) + " " + a2 + " " + b2 + " "
                     + Probe.show(colour2) + " " + c2 + " " + d2);
        Probe.maybeThrow("initAwtSplashConfig");
    }
}
