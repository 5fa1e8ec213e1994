// Placeholder until the JRE search lands: no runtime is ever found.
#include "JreSearch.h"

HMODULE searchForJvm(std::string& javaExe, std::string& version, int& sourceKind, std::string& sourceText) {
    javaExe.clear();
    version.clear();
    sourceText.clear();
    sourceKind = kJvmSourceNone;
    return nullptr;
}

bool checkJavaHome(const std::string&, std::string&, std::string&, const VersionList&, const VersionList&, bool) {
    return false;
}
