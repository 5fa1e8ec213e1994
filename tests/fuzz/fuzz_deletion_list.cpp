// The deletion list of the deferred-deletion mode, as the Java side (or
// anything else) may have written it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DeferredDeletionList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DeletionList list = parseDeletionList(std::string_view(reinterpret_cast<const char*>(data), size));
    // What the mode derives from the list.
    (void)list.forceReboot();
    (void)list.rebootDeletion();
    (void)deletionTextShown(list.question);
    (void)deletionTextShown(list.warning);
    if (list.question.size() >= kDeletionLineUnits || list.warning.size() >= kDeletionLineUnits) __builtin_trap();
    for (const auto* items : {&list.files, &list.directories})
        for (const std::u16string& path : *items) {
            // A path is never empty and never longer than a line buffer holds.
            if (path.empty() || path.size() >= kDeletionLineUnits) __builtin_trap();
            (void)isLauncherTemporaryItem(path);
        }
    return 0;
}
