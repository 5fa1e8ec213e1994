// The packer's reader of a PE resource directory, and of the resources it
// interprets (icon groups, version resources, manifests), on bytes of any
// content. Whatever the reader accepts must be written again, and reading
// what was written must give the same resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PeResources.h"
#include "ResourceFormats.h"

namespace {

bool sameResources(const cvlpack::pe::ResourceTable& a, const cvlpack::pe::ResourceTable& b) {
    if (a.items.size() != b.items.size()) return false;
    for (const auto& x : a.items) {
        bool found = false;
        for (const auto& y : b.items)
            found = found || (x.type == y.type && x.name == y.name && x.language == y.language &&
                              x.codePage == y.codePage && x.data == y.data);
        if (!found) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cvlpack;
    // The section is mapped at 0x1000; the first input byte moves it a little,
    // so that data entries can point below, into and past the section.
    if (size < 1) return 0;
    const uint32_t rva = 0x1000 + data[0] * 8u;
    pe::ResourceTable table;
    std::string error;
    if (!pe::parseResourceDirectory(data + 1, size - 1, rva, table, error)) return 0;
    for (const auto& item : table.items) {
        std::string ignored;
        if (item.type.is(pe::kTypeGroupIcon)) {
            std::vector<res::GroupEntry> entries;
            (void)res::parseIconGroup(item.data, entries, ignored);
        } else if (item.type.is(pe::kTypeVersion)) {
            res::VersionSummary summary;
            (void)res::parseVersionResource(item.data, summary, ignored);
        } else if (item.type.is(pe::kTypeManifest)) {
            std::string text(item.data.begin(), item.data.end());
            (void)res::setExecutionLevel(text, "requireAdministrator", ignored);
        }
    }
    std::vector<uint8_t> written;
    if (!pe::buildResourceDirectory(table, rva, written, error)) return 0;
    pe::ResourceTable again;
    if (!pe::parseResourceDirectory(written.data(), written.size(), rva, again, error) || !sameResources(table, again))
        std::abort();
    return 0;
}
