package realjvm;

import java.util.ArrayList;
import java.util.List;

/** What the Java side saw, in order; the test reads it back with dump(). */
public final class Probe {
    private static final List<String> events = new ArrayList<>();

    private Probe() {}

    public static synchronized void record(String event) { events.add(event); }

    public static synchronized String dump() { return String.join("\n", events); }

    /** The behaviour a case chose for a Java method: realjvm.NAME=throw makes it throw. */
    public static void maybeThrow(String method) {
        if ("throw".equals(System.getProperty("realjvm." + method)))
            throw new IllegalStateException(method + " failed");
    }

    /** A string with every unit outside printable ASCII written as \\uXXXX; null as "null". */
    public static String show(String text) {
        if (text == null) return "null";
        StringBuilder b = new StringBuilder("\"");
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c >= 0x20 && c < 0x7f && c != '\\') b.append(c);
            else b.append(String.format("\\u%04x", (int) c));
        }
        return b.append('"').toString();
    }
}
