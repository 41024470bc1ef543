#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QMenu;
class QObject;

namespace ovelmere {

// Whether "Find Photos Like This One" can search from a photo, as the semantic search knows it.
enum class SemanticSimilarMenuState { ready, checking, notIndexed, indexNotBuilt, indexUnreadable, unavailable, missing };

QString semanticSimilarMenuText(SemanticSimilarMenuState state);

// What the command reads when its menu is built, and what its items do.
struct FindLikeThisOneContext {
    bool isSearching = false;      // a search already runs
    bool collectionShown = false;  // a collection replaces the query, so it cannot be narrowed
    // Where "Not available while a collection is shown" stands: after "in All Photos" behind a
    // separator (the gallery), or right after "in Current View" with its reason (the browse tab).
    bool collectionNoteAfterCurrentView = false;
    // The photo's known state; none counts as checking.
    std::function<std::optional<SemanticSimilarMenuState>(int64_t id)> stateOf{};
    // Asks for the photo's state (the tile menu only).
    std::function<void(int64_t id)> requestState{};
    // Calls `refresh` whenever a state may have changed, for as long as `receiver` lives.
    std::function<void(QObject* receiver, std::function<void()> refresh)> followStates{};
    std::function<void(const coreapi::ImageRecord&)> inCurrentView{};
    std::function<void(const coreapi::ImageRecord&)> inAllPhotos{};
};

// The tile menu's item with its submenu, for the photos the menu acts on. Both add-functions turn
// on tooltips in `menu` too, where the item's help and the already-running text show.
void addFindPhotosLikeThisOneItem(QMenu& menu, const std::vector<coreapi::ImageRecord>& records, int photoCount,
                                  const FindLikeThisOneContext& context);
// The detail panel's menu for one photo; it reads the known state without asking for it.
void addFindPhotosLikeThisOneMenu(QMenu& menu, const coreapi::ImageRecord& record, const FindLikeThisOneContext& context);

}  // namespace ovelmere
