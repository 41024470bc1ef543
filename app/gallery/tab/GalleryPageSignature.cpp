#include "app/gallery/tab/GalleryPageSignature.h"

namespace ovelmere {

std::string galleryPageSignature(const std::vector<coreapi::ImageRecord>& records)
{
    const int64_t first = records.empty() ? -1 : records.front().id;
    const int64_t last = records.empty() ? -1 : records.back().id;
    return std::to_string(records.size()) + "#" + std::to_string(first) + "#" + std::to_string(last);
}

}  // namespace ovelmere
