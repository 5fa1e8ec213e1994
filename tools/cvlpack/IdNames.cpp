#include "IdNames.h"

#include <array>
#include <cerrno>
#include <cstdlib>

namespace cvlpack {

namespace {

struct IdEntry {
    int32_t id;
    const char* name;
    IdSection section;
};

constexpr IdSection N = IdSection::Narrow;
constexpr IdSection W = IdSection::Wide;
constexpr IdSection E = IdSection::Either;

constexpr std::array kIds = {
    IdEntry{102, "errorLogEnabled", N},
    IdEntry{103, "errorLogFile", N},
    IdEntry{104, "outputLogEnabled", N},
    IdEntry{105, "outputLogFile", N},
    IdEntry{106, "launcherArgument5", N},
    IdEntry{107, "launcherKind", N},
    IdEntry{108, "splashScreen", N},
    IdEntry{121, "classPath", N},
    IdEntry{122, "mainClass", N},
    IdEntry{123, "vmParameters", N},
    IdEntry{124, "appArguments", N},
    IdEntry{125, "jArgumentsToVm", N},
    IdEntry{126, "minJavaVersion", N},
    IdEntry{127, "maxJavaVersion", N},
    IdEntry{128, "jreSearchSequence", N},
    IdEntry{130, "allowPrereleaseJava", N},
    IdEntry{131, "requireJdk", N},
    IdEntry{146, "workingDirectory", N},
    IdEntry{150, "jreDownloadUrl", N},
    IdEntry{151, "jreTarSize", N},
    IdEntry{152, "preferredJvmDir", N},
    IdEntry{153, "jrePack200", N},
    IdEntry{154, "uninstallQuietSwitches", N},
    IdEntry{155, "noProgressDialog", N},
    IdEntry{156, "uninstallConsoleSwitch", N},
    IdEntry{157, "downloadJreAtOnce", N},
    IdEntry{158, "globalSingleInstance", N},
    IdEntry{159, "noWindowTimeout", N},
    IdEntry{160, "applicationId", N},
    IdEntry{161, "includedJreLast", N},
    IdEntry{163, "splashFlag", N},
    IdEntry{165, "cvlJresOnly", N},
    IdEntry{2001, "launcherFlavour", N},
    IdEntry{2002, "payloadCount", N},
    IdEntry{2003, "payloadNames", N},
    IdEntry{10003, "appDir", N},
    IdEntry{10004, "nativeLibDirs", N},
    IdEntry{10005, "singleInstance", N},
    IdEntry{10007, "bringToFront", N},
    IdEntry{10109, "splashText1X", N},
    IdEntry{10110, "splashText1Y", N},
    IdEntry{10111, "splashText1", N},
    IdEntry{10112, "splashText1Font", N},
    IdEntry{10113, "splashText1Size", N},
    IdEntry{10114, "splashText1Color", N},
    IdEntry{10115, "splashText1Style", N},
    IdEntry{10116, "splashText2X", N},
    IdEntry{10117, "splashText2Y", N},
    IdEntry{10118, "splashText2", N},
    IdEntry{10119, "splashText2Font", N},
    IdEntry{10120, "splashText2Size", N},
    IdEntry{10121, "splashText2Color", N},
    IdEntry{10122, "splashText2Style", N},
    IdEntry{10123, "javaSplashScreen", N},
    IdEntry{10200, "versionOptionCount", N},
    IdEntry{1000, "messageErrorCaption", E},
    IdEntry{1001, "messageNoJvm", E},
    IdEntry{1002, "messageJvmInPathDamaged", E},
    IdEntry{1003, "messageEnvJvmUnusable", E},
    IdEntry{1004, "messageJvmAtDamaged", E},
    IdEntry{1005, "messageJvmStartFailed", E},
    IdEntry{1006, "messageClassPathMissing", E},
    IdEntry{1007, "messageWrongParameters", E},
    IdEntry{1008, "messageEnvVarUndefined", E},
    IdEntry{1009, "messageInternalError", E},
    IdEntry{1010, "messageMainClassNotFound", E},
    IdEntry{1011, "messageMainMethodNotFound", E},
    IdEntry{1012, "messageErrorTitle", E},
    IdEntry{1013, "messageOk", E},
    IdEntry{1014, "messageStartupError", E},
    IdEntry{1015, "messageNoTempDir", E},
    IdEntry{1016, "messageNoSuitableJvm", E},
    IdEntry{1017, "messageEnvJvmUnusable32", E},
    IdEntry{1018, "messageEnvJvmUnusable64", E},
    IdEntry{1019, "messageJvmAtDamaged32", E},
    IdEntry{1020, "messageJvmAtDamaged64", E},
    IdEntry{20001, "installerDownloadText", W},
    IdEntry{20002, "installerNoInternet", W},
    IdEntry{20003, "installerDownloadFailed", W},
    IdEntry{20004, "installerJavaFileTitle", W},
    IdEntry{20005, "installerChoiceWithDownload", W},
    IdEntry{20006, "installerChoiceWithoutDownload", W},
    IdEntry{20007, "installerProgressText", W},
    IdEntry{20008, "installerDownloadProgress", W},
    IdEntry{20009, "installerConnecting", W},
    IdEntry{20010, "installerDownloadButton", W},
    IdEntry{20011, "installerLocateButton", W},
    IdEntry{20012, "installerCancelButton", W},
    IdEntry{20013, "installerTitle", W},
    IdEntry{20014, "installerWindowTimeout", W},
    IdEntry{20015, "installerUnused20015", W},
    IdEntry{20016, "installerCorrupted", W},
    IdEntry{20017, "installerUnused20017", W},
    IdEntry{20018, "installerDiskFull", W},
    IdEntry{20019, "installerMinVersionLabel", W},
    IdEntry{20020, "installerMaxVersionLabel", W},
};

// Version-specific VM option lines: line i has its Java version prefix at
// 10201 + 2i and its option text at 10202 + 2i. The numbering stops below the
// installer messages.
constexpr int32_t kVersionLineBase = 10201;
constexpr int32_t kVersionLineLimit = 20001;
constexpr const char* kVersionPrefixName = "versionOptionPrefix";
constexpr const char* kVersionOptionName = "versionOption";

// Parses a non-negative decimal number without sign or leading zeros.
std::optional<int32_t> plainIndex(const std::string& digits) {
    if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return {};
    int32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<int32_t> versionLineId(const std::string& name) {
    const std::string prefix = kVersionPrefixName;
    const std::string option = kVersionOptionName;
    std::optional<int32_t> index;
    int32_t offset = 0;
    if (name.compare(0, prefix.size(), prefix) == 0) {
        index = plainIndex(name.substr(prefix.size()));
    } else if (name.compare(0, option.size(), option) == 0) {
        index = plainIndex(name.substr(option.size()));
        offset = 1;
    }
    if (!index) return {};
    const int32_t id = kVersionLineBase + 2 * *index + offset;
    if (id >= kVersionLineLimit) return {};
    return id;
}

}  // namespace

std::string idName(int32_t id) {
    for (const auto& entry : kIds)
        if (entry.id == id) return entry.name;
    if (id >= kVersionLineBase && id < kVersionLineLimit) {
        const int32_t index = (id - kVersionLineBase) / 2;
        return ((id - kVersionLineBase) % 2 == 0 ? kVersionPrefixName : kVersionOptionName) +
               std::to_string(index);
    }
    return {};
}

std::optional<int32_t> idForName(const std::string& name) {
    for (const auto& entry : kIds)
        if (name == entry.name) return entry.id;
    return versionLineId(name);
}

std::optional<IdSection> idSection(int32_t id) {
    for (const auto& entry : kIds)
        if (entry.id == id) return entry.section;
    if (id >= kVersionLineBase && id < kVersionLineLimit) return IdSection::Narrow;
    return {};
}

bool parseIdKey(const std::string& key, int32_t& id, std::string& error) {
    const bool numeric = !key.empty() && (key[0] == '-' || (key[0] >= '0' && key[0] <= '9'));
    if (numeric) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(key.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || end == key.c_str() + (key[0] == '-' ? 1 : 0) ||
            value < INT32_MIN || value > INT32_MAX) {
            error = "bad configuration id \"" + key + "\": not a 32-bit number";
            return false;
        }
        id = static_cast<int32_t>(value);
        return true;
    }
    if (const auto named = idForName(key)) {
        id = *named;
        return true;
    }
    error = "unknown configuration id name \"" + key + "\"";
    return false;
}

}  // namespace cvlpack
