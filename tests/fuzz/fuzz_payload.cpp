// Payload records of any content behind a name list of any content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "overlay/Payload.h"

namespace {

// Keeps nothing but the sizes, so that huge records cost no memory.
class CountingSink final : public payload::FileSink {
public:
    payload::DirectoryResult createDirectory(const std::string&) override { return payload::DirectoryResult::Created; }
    bool createFile(const std::string& path) override { return path.size() < 4096; }
    bool write(const uint8_t*, size_t size, size_t&, uint32_t&) override {
        written_ += size;
        return true;
    }
    void closeFile() override {}

private:
    uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First byte: number of records; then a name list up to the first NUL; the rest are records.
    const int count = data[0];
    const uint8_t* end = data + size;
    const uint8_t* names = data + 1;
    const uint8_t* nul = names;
    while (nul < end && *nul != 0) ++nul;
    const std::string nameList(names, nul);
    const uint8_t* records = nul < end ? nul + 1 : end;
    overlay::MemorySource source(std::vector<uint8_t>(records, end));
    overlay::Reader in(source);
    CountingSink sink;
    payload::extractRecords(in, source, "C:\\t", nameList, count, sink);
    (void)payload::splitNames(nameList);
    return 0;
}
