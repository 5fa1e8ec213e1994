// The runtime archive reader over any bytes as the decompressed stream. Every
// name the reader creates must stay inside the destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TarReader.h"

namespace {

// Keeps nothing but checks every name handed out.
class CheckingTarget final : public tar::Target {
public:
    void createDirectory(const std::string& name) override { check(name); }
    bool createFile(const std::string& name) override {
        check(name);
        return name.size() % 7 != 3;  // now and then a file that cannot be created
    }
    bool write(const uint8_t*, size_t size) override { return size != 12345; }
    void closeFile() override {}

private:
    static void check(const std::string& name) {
        if (!tar::isSafeEntryName(name) || name.size() >= tar::kNameCapacity) std::abort();
    }
};

class SteppingClock final : public tar::Progress {
public:
    uint32_t ticks() override { return now_ += 97; }
    void setPosition(int) override {}

private:
    uint32_t now_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tar::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    CheckingTarget target;
    SteppingClock clock;
    (void)tar::extract(stream, target, size % 2 ? &clock : nullptr, static_cast<int32_t>(size / 3));
    return 0;
}
