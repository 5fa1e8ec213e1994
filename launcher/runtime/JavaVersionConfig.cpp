// The strict version test with the configured prerelease permission. Kept apart
// from the pure version code so that it alone depends on the configuration.
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "runtime/JavaVersion.h"

bool javaVersionAllowed(const std::string& text, const VersionList& minimum,
                        const VersionList& maximum, bool allowPrerelease) {
    return javaVersionAllowedWith(text, minimum, maximum, allowPrerelease, configInt(ConfigId::allowPrereleaseJava) != 0);
}
