#pragma once

#include <optional>

#include <vector>

#include <QString>

#include "app/query/FilterSegment.h"

class QLabel;
class QPushButton;

namespace ovelmere {

class SemanticSearchRunner;
enum class SemanticSearchTab;

// What the empty gallery reads from the tab and from the long-running services.
struct GalleryEmptyStateInputs {
    bool catalogReadFailed = false;
    bool findQueryHasConditions = false;
    bool findQueryHasSemanticCondition = false;  // a "looks_like" or "similar_to" condition
    bool faceSearchShown = false;
    bool faceSearchFoundNothing = false;
    bool wholeMachineScanRunning = false;
    bool importRunning = false;  // scan, Lightroom, Apple Photos or card import

    // The description-search state of a semantic query.
    QString seedlessMessage{};       // the similar-to photo has no stored image vector
    bool searchIndexWasEmpty = false;
    bool searchIndexFilledSinceEmpty = false;
    bool hasSimilarSeed = false;
    bool breadthIsWide = false;
    bool isSearching = false;
};

// A button the description-search state offers; it stays visible but disabled while a search runs.
struct GalleryEmptyStateButton {
    QString title{};
    QString help{};
    bool enabled = true;
    bool operator==(const GalleryEmptyStateButton&) const = default;
};

struct GalleryEmptyStateMessage {
    QString title{};
    QString detail{};                        // empty: no detail line
    std::optional<GalleryEmptyStateButton> button{};
    bool operator==(const GalleryEmptyStateMessage&) const = default;
};

// The message of the empty gallery; the first case that holds decides: a failed read, a face
// search without photos, a description search, a query, Scan Everything, an import, first launch.
GalleryEmptyStateMessage galleryEmptyStateMessage(const GalleryEmptyStateInputs& inputs);

// The message under a query with a description or similar-photo condition: the seedless message,
// the empty index with "Search Again" once it has photos, or no match with "Try Wide" below wide.
GalleryEmptyStateMessage descriptionSearchEmptyState(const GalleryEmptyStateInputs& inputs);

// Fills the description-search inputs from a tab's query and, when given, the runner's state for the tab.
void fillDescriptionSearchInputs(GalleryEmptyStateInputs& inputs, const std::vector<FilterSegment>& segments,
                                 const SemanticSearchRunner* runner,
                                 SemanticSearchTab tab);

// The empty message's look on the dark backdrop, alike in the Photos and Browse tabs: the title in
// the secondary text colour (the palette's placeholder text), the detail line in the tertiary one,
// the button as a primary dialog button.
void styleEmptyStateMessage(QLabel& title, QLabel& detail, QPushButton& button);

}  // namespace ovelmere
