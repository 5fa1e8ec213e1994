// Checks that a launcher stub can take an overlay: a PE file whose last
// section-table entry ends the file. The launcher finds its overlay right
// behind the raw data of that entry, so anything else there (symbols, debug
// data, an earlier overlay) would be read as the overlay header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvlpack {

// True when `image` is such a stub; otherwise `error` says why in one line.
// `imageEnd` receives the end of the last section's raw data.
bool checkStub(const std::vector<uint8_t>& image, uint64_t& imageEnd, std::string& error);

}  // namespace cvlpack
