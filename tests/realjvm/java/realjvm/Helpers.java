package realjvm;

import com.corvolane.runtime.installer.platform.win32.WinGuiHelper;

/**
 * The JNI helpers of the natives, reached through natives the test registers
 * here; each run records what came back.
 */
public final class Helpers {
    private Helpers() {}

    /** newStringArray of "item-0", "item-1", ... */
    static native String[] stringArray(int count);
    /** toWideString of the text, then newJavaString of the copy. */
    static native String roundTrip(String text);
    /** Every element set through ArrayElements; copied back or discarded. */
    static native int fillBytes(byte[] array, boolean copyBack);
    static native int fillBooleans(boolean[] array, boolean copyBack);
    static native int fillInts(int[] array, boolean copyBack);

    public static void strings() {
        int count = Integer.getInteger("realjvm.count", 5000);
        String[] array = stringArray(count);
        boolean same = array.length == count;
        for (int i = 0; same && i < count; ++i) same = ("item-" + i).equals(array[i]);
        Probe.record("stringArray " + array.length + (same ? " in order" : " wrong"));
    }

    public static void texts() {
        String[] texts = {"", "plain", "a\u0000b", "\uD834\uDD1E clef", "lone \uDC00 low", "Caf\u00e9 \u4e2d", null};
        for (String text : texts) Probe.record("roundTrip " + Probe.show(text) + " -> " + Probe.show(roundTrip(text)));
    }

    public static void arrays() {
        for (boolean copyBack : new boolean[] {true, false}) {
            byte[] bytes = {9, 9, 9};
            boolean[] flags = {false, true, false};
            int[] ints = {7, 7};
            int n = fillBytes(bytes, copyBack) + fillBooleans(flags, copyBack) + fillInts(ints, copyBack);
            Probe.record((copyBack ? "copyBack " : "abort ") + n + " " + java.util.Arrays.toString(bytes) + " "
                         + java.util.Arrays.toString(flags) + " " + java.util.Arrays.toString(ints));
        }
        Probe.record("null " + fillBytes(null, true));
    }

    /** A window of one kind and a window of another, through the same native. */
    public static final class WindowA {
        public long hwnd() { return 0x1234; }
    }

    public static final class WindowB {
        public long hwnd() { return 0x5678; }
    }

    public static void hwnd() throws ReflectiveOperationException {
        java.lang.reflect.Method method = WindowA.class.getMethod("hwnd");
        long a = WinGuiHelper.getHwnd0(method, new WindowA());
        long b = WinGuiHelper.getHwnd0(method, new WindowB());
        long none = WinGuiHelper.getHwnd0(method, null);
        Probe.record("getHwnd0 " + Long.toHexString(a) + " " + Long.toHexString(b) + " " + none);
    }
}
