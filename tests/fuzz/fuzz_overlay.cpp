// An executable of any content: the PE walk, the header, the configuration
// block and its locale groups, as the launcher reads them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "overlay/OverlayFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses whether the PE walk runs or the block starts at once
    // (the walk jumps far, which would leave the block parser mostly unreached).
    const bool walk = (data[0] & 1) != 0;
    overlay::MemorySource source(std::vector<uint8_t>(data + 1, data + size));
    overlay::Reader in(source);
    if (walk) {
        overlay::PeLayout pe;
        if (!overlay::locateOverlay(in, pe, [](const overlay::PeLayout&, int) {})) return 0;
        overlay::Header header;
        if (!overlay::readHeader(in, header)) return 0;
    }
    overlay::ConfigEntries entries;
    if (!overlay::readConfigEntries(in, entries)) return 0;
    overlay::readLocaleGroups(in, [](const overlay::LocaleGroup& group) {
        (void)overlay::localeGroupMatches(group.prefix, "zh_CN");
    });
    return 0;
}
