#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class ThumbnailDisplayRequest;

// The thumbnail loads of a view's tiles or rows, one per photo path, so that a page of any size
// holds images only near the viewport. Main thread.
class NearThumbnailLoads {
public:
    NearThumbnailLoads() = default;
    NearThumbnailLoads(const NearThumbnailLoads&) = delete;
    NearThumbnailLoads& operator=(const NearThumbnailLoads&) = delete;
    ~NearThumbnailLoads() { abandonAll(); }

    // Follows the viewport: the photos not in `near` give up their loads and, through `dropImage`,
    // their images; every photo in `near` without a load gets one through `load`, which calls
    // `replace`. `page` holds every record the view lists.
    template <typename DropImage, typename Load>
    void follow(const std::vector<const coreapi::ImageRecord*>& near, const std::vector<coreapi::ImageRecord>& page,
                DropImage dropImage, Load load);

    bool holds(const std::string& filePath) const { return m_requests.contains(filePath); }
    // The photo's newer load; the one it replaces is abandoned and never reaches the view.
    void replace(const std::string& filePath, std::shared_ptr<ThumbnailDisplayRequest> request);
    void abandon(const std::string& filePath);
    void abandonAll();

private:
    // Abandons the loads of photos not in `near`.
    void keepOnly(const std::unordered_set<std::string>& near);

    std::unordered_map<std::string, std::shared_ptr<ThumbnailDisplayRequest>> m_requests{};  // by path
};

template <typename DropImage, typename Load>
void NearThumbnailLoads::follow(const std::vector<const coreapi::ImageRecord*>& near,
                                const std::vector<coreapi::ImageRecord>& page, DropImage dropImage, Load load)
{
    std::unordered_set<std::string> nearPaths;
    for (const coreapi::ImageRecord* record : near)
        nearPaths.insert(record->filePath);
    keepOnly(nearPaths);
    for (const coreapi::ImageRecord& record : page)
        if (!nearPaths.contains(record.filePath))
            dropImage(record.filePath);
    for (const coreapi::ImageRecord* record : near)
        if (!holds(record->filePath))
            load(*record);
}

}  // namespace ovelmere
