package com.velto.runtime.util;

public final class WinDel {
    public static String externalExecutable;

    private WinDel() {}
}
