// Java version texts as runtimes print them (1.8.0_45, 11.0.2) and as the
// registry names them (1.7), turned into lists of numbers; the bound tests, the
// prerelease filter and the order used to prefer one runtime over another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One number per part of a version text. Empty as a bound: no bound.
using VersionList = std::vector<int32_t>;

// Splits at any of "._-+" (runs and ends give no empty parts) and reads the
// leading decimal digits of each part as strtol does (0 when there is none).
VersionList parseJavaVersion(const std::string& text);

// True when candidate satisfies the one bound. Parts of the candidate beyond the
// bound's length are not looked at; a candidate that runs out while equal so far
// passes only with acceptShorter.
bool boundAccepts(const VersionList& bound, const VersionList& candidate, bool isMaximum,
                  bool acceptShorter);

// The strict test for versions of Java executables: prerelease texts ("beta",
// "ea", "rc" anywhere) are refused unless allowPrerelease or allowPrereleaseJava (130)
// allows them; a candidate shorter than a bound it equals so far fails.
bool javaVersionAllowed(const std::string& text, const VersionList& minimum,
                        const VersionList& maximum, bool allowPrerelease);
// The same test with the configured prerelease permission passed in.
bool javaVersionAllowedWith(const std::string& text, const VersionList& minimum,
                            const VersionList& maximum, bool allowPrerelease,
                            bool prereleaseConfigured);

// The lenient test for registry version values and key names: no prerelease
// filter, a shorter candidate that equals a bound so far passes.
bool versionKeyAllowed(const std::string& text, const VersionList& minimum,
                       const VersionList& maximum);

// True when a is strictly newer than b.
bool isNewerVersion(const std::string& a, const std::string& b);
