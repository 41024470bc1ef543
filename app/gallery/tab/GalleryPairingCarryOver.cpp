#include "app/gallery/tab/GalleryPairingCarryOver.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryPlaceKeeper.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

QCoro::Task<std::optional<coreapi::ImageRecord>> substituteRecord(
    coreapi::ImageRecord record, std::shared_ptr<std::map<int64_t, coreapi::ImageRecord>> kept,
    std::shared_ptr<const std::set<int64_t>> inScope)
{
    // A copy: QCoro's promise moves from any value handed to co_return, which would empty the entry.
    if (auto found = kept->find(record.id); found != kept->end())
        co_return std::optional<coreapi::ImageRecord>(found->second);
    if (inScope->contains(record.id)) {
        (*kept)[record.id] = record;
        co_return record;
    }
    auto finding = coreapi::findDuplicateImages(record.filePath);
    const std::optional<coreapi::ImageRecord> counterpart = co_await finding;
    if (!counterpart || !inScope->contains(counterpart->id))
        co_return std::nullopt;
    (*kept)[record.id] = *counterpart;
    co_return counterpart;
}

QCoro::Task<void> carryOverSelectionAcrossPairing(QPointer<PhotosView> view)
{
    if (!view)
        co_return;
    const bool faceSearchShown = view->tabState().faceSearchTitle.has_value();
    view->clearFaceSearch();
    if (faceSearchShown || !view->offPageSelectionIDs().empty())
        view->clearSelection();
    const std::vector<coreapi::ImageRecord> shown = view->galleryDisplayRecords();
    // The photo whose place the grid keeps (else its first), not the top visible one.
    GalleryPlaceKeeper* keeper = view->grid()->placeKeeper();
    const std::optional<QString> keptKey = keeper->currentKey();
    const std::optional<int> anchorIndex = keptKey ? keeper->itemForKey(*keptKey) : std::nullopt;
    std::vector<coreapi::ImageRecord> selected;
    for (const auto& [path, record] : view->selectionRecords())
        selected.push_back(record);
    const GalleryQuerySignature start = view->currentQuerySignature();
    auto changed = [&] { return !view || view->currentQuerySignature() != start; };

    auto listing = view->gallerySelectAllIDs();
    const std::optional<std::vector<int64_t>> ids = co_await listing;
    if (changed())
        co_return;
    if (!ids || ids->empty()) {
        view->clearSelection();
        view->loadPage(1);
        co_return;
    }
    auto inScope = std::make_shared<const std::set<int64_t>>(ids->begin(), ids->end());
    auto kept = std::make_shared<std::map<int64_t, coreapi::ImageRecord>>();
    for (const coreapi::ImageRecord& record : selected) {
        co_await substituteRecord(record, kept, inScope);
        if (!view)
            co_return;
    }
    if (changed())
        co_return;

    // The photo in view, else the nearest one that has a substitute, after then before it.
    std::optional<coreapi::ImageRecord> anchor;
    const int count = static_cast<int>(shown.size());
    if (anchorIndex && *anchorIndex < count) {
        anchor = co_await substituteRecord(shown[static_cast<size_t>(*anchorIndex)], kept, inScope);
        for (int distance = 1; view && !anchor && (*anchorIndex + distance < count || *anchorIndex - distance >= 0);
             ++distance) {
            for (const int position : {*anchorIndex + distance, *anchorIndex - distance}) {
                if (position < 0 || position >= count)
                    continue;
                anchor = co_await substituteRecord(shown[static_cast<size_t>(position)], kept, inScope);
                if (anchor || !view)
                    break;
            }
        }
        if (changed())
            co_return;
    }

    std::map<std::string, coreapi::ImageRecord> records;
    for (const coreapi::ImageRecord& record : selected)
        if (auto found = kept->find(record.id); found != kept->end())
            records[found->second.filePath] = found->second;
    view->replaceSelection(std::move(records));

    const auto at = anchor ? std::find(ids->begin(), ids->end(), anchor->id) : ids->end();
    if (at == ids->end()) {
        view->loadPage(1);
        co_return;
    }
    const uint64_t limit = galleryPageLimit(view->pageSizePreference());
    const uint64_t page = static_cast<uint64_t>(at - ids->begin()) / limit + 1;
    view->loadPage(static_cast<int>(std::min<uint64_t>(page, std::numeric_limits<int>::max())), false, anchor->id);
}

}  // namespace ovelmere
