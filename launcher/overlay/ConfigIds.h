// The table of configuration ids: each id of the configuration block once, with
// its number, its readable name, the form the launchers read it in and what it
// means. Code names an id as ConfigId::name (configInt(ConfigId::noProgressDialog));
// cvlpack takes its readable names and sections from kConfigIds. A new id is
// added to CVL_CONFIG_IDS and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The form in which the launchers read an id.
enum class ConfigKind {
    // configInt parses with strtol in base 10, so an absent entry, or text starting with no
    // digits, reads as 0.
    Number,       // 8-bit entry read as a decimal number (configInt)
    // Read as bytes without conversion; configHasString tells an empty entry apart from an absent
    // one.
    Text,         // 8-bit text (configString, configStringCopy, configHasString)
    // Widening maps each byte to one UTF-16 unit, so bytes above 127 become the code points of the
    // same value, not decoded UTF-8.
    TextWidened,  // 8-bit text the launchers turn into UTF-16 (configWideFromNarrow and the like)
    // The bytes go to NewStringUTF as they are, so the packer must store them in modified UTF-8
    // for characters outside ASCII to arrive intact.
    TextJava,     // 8-bit text handed to Java with NewStringUTF: modified UTF-8, any character
    // No 8-bit fallback: an entry stored only as 8-bit text reads as an empty string.
    WideText,     // UTF-16 entry only (configWide)
    // The UTF-16 entry wins when present; otherwise the 8-bit entry is widened byte by byte with
    // capacity 6000.
    Message,      // UTF-16 entry, the 8-bit entry as fallback (configMessage)
};

// X(number, name, kind, comment), in ascending order of number within each group.
// Ids that no launcher reads are listed where stored blocks carry them and
// cvlpack names them.
#define CVL_CONFIG_IDS(X)                                                                                      \
    X(102, errorLogEnabled, Number, "nonzero: errorLogFile is passed to the Java launcher class")              \
    X(103, errorLogFile, TextWidened, "error output file, expanded; made absolute unless it starts with $")   \
    X(104, outputLogEnabled, Number, "nonzero: outputLogFile is passed to the Java launcher class")            \
    X(105, outputLogFile, TextWidened, "standard output file, treated like errorLogFile")                      \
    X(106, launcherArgument5, Number, "nonzero: the fifth argument of the Java launcher class is true")        \
    X(107, launcherKind, Number, "1 windowed (javaw), 5 error boxes and java; others: errors to stderr")      \
    X(108, splashScreen, Number, "nonzero: a splash screen is configured (kind chosen by javaSplashScreen)")   \
    X(121, classPath, Text, "class path entries (type letter, required flag, name), ;-separated")             \
    X(122, mainClass, TextWidened, "main class name")                                                          \
    X(123, vmParameters, TextWidened, "VM parameters separated by blanks, expanded")                          \
    X(124, appArguments, TextWidened, "application arguments, expanded, then split")                          \
    X(125, jArgumentsToVm, Number, "nonzero: command-line arguments starting with -J are VM options")          \
    X(126, minJavaVersion, Text, "minimum Java version; empty: none (also read widened by the JRE choice)")    \
    X(127, maxJavaVersion, Text, "maximum Java version; empty: none (also read widened by the JRE choice)")    \
    X(128, jreSearchSequence, Text, "JRE search sequence (type letter and location per entry), ;-separated")  \
    X(130, allowPrereleaseJava, Number, "nonzero: prerelease Java versions are allowed")                       \
    X(131, requireJdk, Number, "nonzero: a JDK is required")                                                   \
    X(146, workingDirectory, TextWidened, "working directory, expanded, absolute to the launcher's; empty: kept") \
    X(150, jreDownloadUrl, TextWidened, "JRE download location; empty: no download offered")                  \
    X(151, jreTarSize, Number, "length of the uncompressed JRE tar stream (progress only)")                   \
    X(152, preferredJvmDir, Text, "JVM sub-directory of the runtime's bin directory, tried first")            \
    X(153, jrePack200, Number, "nonzero: the included JRE is pack200-packed")                                  \
    X(154, uninstallQuietSwitches, Number, "uninstall: the switches -q and -c are honoured")                   \
    X(155, noProgressDialog, Number, "nonzero: no progress dialog except for the JRE download or choice")      \
    X(156, uninstallConsoleSwitch, Number, "uninstall: the switch -console is honoured")                       \
    X(157, downloadJreAtOnce, Number, "nonzero: with no JRE found, download at once without the choice")       \
    X(158, globalSingleInstance, Number, "nonzero: the single-instance object is Global\\, zero: Local\\")    \
    X(159, noWindowTimeout, Number, "nonzero: no time limit for the Java side to show a window")               \
    X(160, applicationId, Text, "value name of previous installation directories under the installations key") \
    X(161, includedJreLast, Number, "nonzero: the included JRE is used only when no other runtime is found")   \
    X(163, splashFlag, Number, "second boolean argument of the splash configuration call")                     \
    X(165, cvlJresOnly, Number, "nonzero: only runtimes whose path contains cvl_jres; no registry keys")      \
    X(166, jreDownloadSha256, Text, "SHA-256 of the downloaded JRE archive, 64 hex digits; empty: not checked") \
    X(2001, launcherFlavour, Text, "first byte: i installer, e plain launcher")                                \
    X(2002, payloadCount, Number, "number of payload file records")                                            \
    X(2003, payloadNames, Text, "payload file names, each followed by ;, in record order")                    \
    X(10003, appDir, TextWidened, "application directory relative to the launcher's (also read as 8-bit)")    \
    X(10004, nativeLibDirs, Text, "native library directories, ;-separated, expanded")                        \
    X(10005, singleInstance, Number, "nonzero: single instance; zero: each instance its own numbered object")  \
    X(10007, bringToFront, Number, "nonzero: the running instance's windows are brought to the front")        \
    X(10109, splashText1X, Number, "splash call: x of the first text")                                         \
    X(10110, splashText1Y, Number, "splash call: y of the first text")                                         \
    X(10111, splashText1, TextJava, "splash call: the first text")                                             \
    X(10112, splashText1Font, Text, "font of the first splash text; not read by the launchers")               \
    X(10113, splashText1Size, Number, "splash call: size of the first text")                                   \
    X(10114, splashText1Color, TextWidened, "splash call: colour of the first text (r,g,b)")                   \
    X(10115, splashText1Style, Number, "splash call: style of the first text")                                 \
    X(10116, splashText2X, Number, "splash call: x of the second text")                                        \
    X(10117, splashText2Y, Number, "splash call: y of the second text")                                        \
    X(10118, splashText2, TextJava, "splash call: the second text")                                            \
    X(10119, splashText2Font, Text, "font of the second splash text; not read by the launchers")              \
    X(10120, splashText2Size, Number, "splash call: size of the second text")                                  \
    X(10121, splashText2Color, TextWidened, "splash call: colour of the second text (r,g,b)")                  \
    X(10122, splashText2Style, Number, "splash call: style of the second text")                                \
    X(10123, javaSplashScreen, Number, "with splashScreen: the Java runtime's splash screen is used")          \
    X(10200, versionOptionCount, Number, "number of version-specific VM option lines (see versionOptionPrefix)") \
    X(1000, messageErrorCaption, Message, "caption of every error message box")                               \
    X(1001, messageNoJvm, Message, "no JVM found (not shown)")                                                 \
    X(1002, messageJvmInPathDamaged, Message, "the JVM in the path is damaged (not shown)")                    \
    X(1003, messageEnvJvmUnusable, Message, "{0}: variable naming no working JVM (not shown)")                \
    X(1004, messageJvmAtDamaged, Message, "{0}: location of a damaged JVM (not shown)")                       \
    X(1005, messageJvmStartFailed, Message, "the JVM could not be started")                                    \
    X(1006, messageClassPathMissing, Message, "{0}: required class path entry missing or empty")              \
    X(1007, messageWrongParameters, Message, "wrong parameter usage (not shown)")                              \
    X(1008, messageEnvVarUndefined, Message, "{0}: undefined variable of a required class path entry")        \
    X(1009, messageInternalError, Message, "{0}: internal error code")                                         \
    X(1010, messageMainClassNotFound, Message, "the main class could not be loaded")                          \
    X(1011, messageMainMethodNotFound, Message, "the main method was not found")                              \
    X(1012, messageErrorTitle, Message, "error title (not shown)")                                             \
    X(1013, messageOk, Message, "Ok (not shown)")                                                              \
    X(1014, messageStartupError, Message, "{0}: program that failed to start (not shown)")                    \
    X(1015, messageNoTempDir, Message, "no usable temporary directory")                                        \
    X(1016, messageNoSuitableJvm, Message, "{0}: bits of the JVM that could not be found")                    \
    X(1017, messageEnvJvmUnusable32, Message, "{0}: variable naming no working 32-bit JVM (not shown)")       \
    X(1018, messageEnvJvmUnusable64, Message, "{0}: variable naming no working 64-bit JVM")                   \
    X(1019, messageJvmAtDamaged32, Message, "{0}: location of a damaged 32-bit JVM (not shown)")              \
    X(1020, messageJvmAtDamaged64, Message, "{0}: location of a damaged 64-bit JVM")                          \
    X(20001, installerDownloadText, WideText, "progress dialog text during the JRE download")                  \
    X(20002, installerNoInternet, WideText, "the internet functions cannot be bound (fatal)")                  \
    X(20003, installerDownloadFailed, WideText, "three JRE download attempts failed (fatal)")                  \
    X(20004, installerJavaFileTitle, WideText, "title of the file dialog for the Java executable")             \
    X(20005, installerChoiceWithDownload, WideText, "JRE choice text with download offered; %S: bits")        \
    X(20006, installerChoiceWithoutDownload, WideText, "JRE choice text without download; %S: bits")          \
    X(20007, installerProgressText, WideText, "progress dialog text")                                          \
    X(20008, installerDownloadProgress, WideText, "download line: MB received, MB total, percent, kB/s")       \
    X(20009, installerConnecting, WideText, "status line while connecting")                                    \
    X(20010, installerDownloadButton, WideText, "text of the download button")                                 \
    X(20011, installerLocateButton, WideText, "text of the locate button")                                     \
    X(20012, installerCancelButton, WideText, "text of the cancel button")                                     \
    X(20013, installerTitle, WideText, "installer window title and caption of its error boxes")               \
    X(20014, installerWindowTimeout, WideText, "the Java side showed no window in time (fatal)")               \
    X(20015, installerUnused20015, WideText, "carried by stored blocks, not shown")                            \
    X(20016, installerCorrupted, WideText, "the installer file is corrupted")                                  \
    X(20017, installerUnused20017, WideText, "carried by stored blocks, not shown")                            \
    X(20018, installerDiskFull, WideText, "not enough disk space")                                             \
    X(20019, installerMinVersionLabel, WideText, "label for the minimum version")                              \
    X(20020, installerMaxVersionLabel, WideText, "label for the maximum version")

namespace ConfigId {

// Each row becomes the enumerator name = number; the comma after the last row is allowed in an
// enum.
#define CVL_CONFIG_ID_ENUMERATOR(number, name, kind, comment) name = number,
// An unscoped enum inside the namespace, so ConfigId::name converts to int implicitly and can be
// passed to configInt(int) and the other accessors. The explicit numbers make row order irrelevant
// to the values.
enum : int { CVL_CONFIG_IDS(CVL_CONFIG_ID_ENUMERATOR) };
#undef CVL_CONFIG_ID_ENUMERATOR

// Version-specific VM option lines (count: versionOptionCount): line i has its
// Java version prefix (8-bit) at versionOptionPrefix(i) and its option text
// (8-bit, turned into UTF-16) at versionOption(i). The numbering stops below
// the installer messages.
inline constexpr int kVersionLineFirst = 10201;
// The limit is 20001, the first installer message, so version lines may use ids 10201 up to 20000.
inline constexpr int kVersionLineLimit = installerDownloadText;
constexpr int versionOptionPrefix(int line) { return kVersionLineFirst + 2 * line; }
constexpr int versionOption(int line) { return kVersionLineFirst + 2 * line + 1; }

}  // namespace ConfigId

// One row of the table, built from the same four columns as the enum, so the two always hold the
// same ids.
struct ConfigIdEntry {
    int32_t id;
    // Points at a string literal produced by stringizing the enumerator, so it has static storage
    // and matches the code spelling exactly.
    const char* name;
    // Lets cvlpack know which accessor family the launchers use for the id.
    ConfigKind kind;
    const char* comment;
};

// #name turns the identifier into its text, and ConfigKind::kind requires the third column to name
// an enumerator of ConfigKind, so a misspelt kind fails to compile.
#define CVL_CONFIG_ID_ENTRY(number, name, kind, comment) ConfigIdEntry{number, #name, ConfigKind::kind, comment},
// Class template argument deduction takes the element type and the count from the initializers, so
// the size always equals the number of rows. The table keeps row order, which is not sorted by
// number (the 1000 messages follow 10200).
inline constexpr std::array kConfigIds = {CVL_CONFIG_IDS(CVL_CONFIG_ID_ENTRY)};
#undef CVL_CONFIG_ID_ENTRY

namespace config_ids_detail {

// Equality test usable in constant expressions. The loop stops at the end of a or at the first
// difference, and the final comparison is true only if both strings ended together; for example,
// appDir against appDirs stops at the terminator of a, facing s, and yields false.
constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Compares every pair once, at compile time. Any repeated number or repeated name makes it false.
// A repeated name is already rejected by the enum as a redeclared enumerator, but a repeated
// number is legal in an enum, so this check is what catches it.
constexpr bool allDistinct() {
    // j starts after i, so no row is compared with itself and no pair is compared twice.
    for (std::size_t i = 0; i < kConfigIds.size(); ++i)
        for (std::size_t j = i + 1; j < kConfigIds.size(); ++j)
            if (kConfigIds[i].id == kConfigIds[j].id || sameText(kConfigIds[i].name, kConfigIds[j].name))
                return false;
    // Reached only when no pair matched; an empty table would also pass.
    return true;
}

// Any table id from 10201 up to 20000 would share its number with a versionOptionPrefix or
// versionOption id. versionOptionCount at 10200 sits just below the range and so passes.
constexpr bool clearOfVersionLines() {
    // The range is half-open, matching the limit being the first installer message, which is
    // itself a table id and must not count as a collision.
    for (const ConfigIdEntry& entry : kConfigIds)
        if (entry.id >= ConfigId::kVersionLineFirst && entry.id < ConfigId::kVersionLineLimit) return false;
    // True means every version-line number from 10201 to 20000 is free for versionOptionPrefix and
    // versionOption.
    return true;
}

}  // namespace config_ids_detail

// Evaluated whenever the header is compiled, so a new row with a taken number stops the build with
// this message.
static_assert(config_ids_detail::allDistinct(), "each configuration id and name appears once");
// A new row whose number falls between 10201 and 20000 stops the build here, since it would
// collide with the version-specific option lines.
static_assert(config_ids_detail::clearOfVersionLines(), "no table id falls among the version-specific lines");
