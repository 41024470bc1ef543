#pragma once

#include <cstdint>
#include <string>

namespace ovelmere {

// Why some photos of an imported library have no thumbnail yet, for its summary:
// "3 of them have no preview picture in Apple Photos, so they have no thumbnail here yet."
std::string withoutThumbnailSentence(int64_t count, const std::string& reason);

}  // namespace ovelmere
