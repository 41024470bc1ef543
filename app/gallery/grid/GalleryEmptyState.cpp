/*
 * Chooses the text and the optional button shown in place of an empty grid, and styles the widgets
 * that show them. The caller fills a GalleryEmptyStateInputs, with fillDescriptionSearchInputs
 * adding the part that comes from the query and the search runner. galleryEmptyStateMessage then
 * tests the cases in order and hands semantic queries to descriptionSearchEmptyState. The choosing
 * functions depend on their inputs alone, so equal inputs give equal messages.
 */
#include "app/gallery/grid/GalleryEmptyState.h"

#include <QLabel>
#include <QPushButton>

#include "app/gallery/grid/UIPalette.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/search/SemanticSearchRunner.h"

namespace ovelmere {

namespace {

const QString kAlreadySearching = QStringLiteral(
    "A search is already running. Wait for it to finish, or press Stop beside its progress bar at the bottom of the "
    "window.");

// Tertiary text: dimmer than the secondary (placeholder) text, still 4.5:1 on the dark backdrop.
const QColor& tertiaryText()
{
    return UIPalette::gray136;
}

}  // namespace

// The order matters: a seedless message hides the other two cases, and an empty index is reported
// before "no match", since a search over an empty index says nothing about the photos.
GalleryEmptyStateMessage descriptionSearchEmptyState(const GalleryEmptyStateInputs& inputs)
{
    if (!inputs.seedlessMessage.isEmpty())
        return {.title = inputs.seedlessMessage};
    if (inputs.searchIndexWasEmpty) {
        GalleryEmptyStateMessage message{
            .title = QStringLiteral("The search index hasn’t been built yet. It builds after import, or from File ▸ "
                                    "Build Search Index.")};
        // Without photos in the index a repeated search would end the same way, so until then the
        // message has no button.
        if (inputs.searchIndexFilledSinceEmpty)
            message.button = GalleryEmptyStateButton{
                .title = QStringLiteral("Search Again"),
                .help = inputs.isSearching ? kAlreadySearching
                                           : QStringLiteral("The search index has photos now. Run this search again."),
                .enabled = !inputs.isSearching};
        return message;
    }
    GalleryEmptyStateMessage message{.title = inputs.hasSimilarSeed ? QStringLiteral("No other photos look like this one.")
                                                                    : QStringLiteral("No photos match this description.")};
    // At wide breadth there is nothing wider to offer, so the message stands without a button.
    if (!inputs.breadthIsWide)
        message.button = GalleryEmptyStateButton{
            .title = QStringLiteral("Try Wide"),
            .help = inputs.isSearching ? kAlreadySearching
                                       : QStringLiteral("Search again with Wide breadth, which finds more photos."),
            .enabled = !inputs.isSearching};
    return message;
}

// The two query fields are always written. The others change only when the runner has something to
// report, so the caller should pass freshly constructed inputs, or values from an earlier call
// stay.
void fillDescriptionSearchInputs(GalleryEmptyStateInputs& inputs, const std::vector<FilterSegment>& segments,
                                 const SemanticSearchRunner* runner,
                                 SemanticSearchTab tab)
{
    // The query's last semantic condition decides both.
    inputs.hasSimilarSeed = similarSeedID(segments).has_value();
    inputs.breadthIsWide = semanticBreadth(segments) == SemanticBreadth::wide;
    if (!runner)
        return;
    if (const std::optional<EmptyIndexTell> tell = runner->emptyIndexTell(tab)) {
        inputs.searchIndexWasEmpty = tell->wasEmpty;
        inputs.searchIndexFilledSinceEmpty = tell->filledSinceEmpty;
    }
    // Asked without the tab, unlike the other two runner calls: this is the runner's state as a
    // whole, and it disables whichever button the message carries.
    inputs.isSearching = runner->isSearching();
    // The seedless message belongs to the last semantic condition the tab prepared.
    if (const std::optional<SemanticSearchOutcome> seedless = runner->seedlessOutcome(tab))
        inputs.seedlessMessage = QString::fromStdString(seedless->message);
}

GalleryEmptyStateMessage galleryEmptyStateMessage(const GalleryEmptyStateInputs& inputs)
{
    if (inputs.catalogReadFailed)
        return {.title = inputs.findQueryHasConditions ? QStringLiteral("The catalog could not be read. Try again.")
                                                       : QStringLiteral("The catalog could not be read.")};
    // A face search that found photos can still leave the grid empty when a query narrows it
    // further. With faceSearchFoundNothing false and findQueryHasConditions true, this case is
    // skipped and the query's own message is shown.
    if (inputs.faceSearchShown && (inputs.faceSearchFoundNothing || !inputs.findQueryHasConditions))
        return {.title = QStringLiteral("No photos match this face."),
                .detail = QStringLiteral("Try another face, or clear the search with ✕.")};
    // Must come before the general query case, which would otherwise answer for semantic queries
    // too and lose their buttons.
    if (inputs.findQueryHasSemanticCondition)
        return descriptionSearchEmptyState(inputs);
    if (inputs.findQueryHasConditions)
        return {.title = QStringLiteral("No photos match this query.")};
    // Reached only without query conditions, so an empty grid here is put down to the catalog
    // having no photos to show yet. A whole-machine scan wins over an import when both flags are
    // set.
    if (inputs.wholeMachineScanRunning)
        return {.title = QStringLiteral("Scan Everything is running."),
                .detail = QStringLiteral("Photos appear as they’re added.")};
    if (inputs.importRunning)
        return {.title = QStringLiteral("Importing…"), .detail = QStringLiteral("Photos appear when the import finishes.")};
    return {.title = QStringLiteral("No photos yet."), .detail = QStringLiteral("Use File > Import to add a folder.")};
}

void styleEmptyStateMessage(QLabel& title, QLabel& detail, QPushButton& button)
{
    title.setForegroundRole(QPalette::PlaceholderText);
    // The colour goes into a copy of the label's own palette, so its other roles keep their
    // colours. The foreground role is then set to WindowText, the entry just changed.
    QPalette tertiary = detail.palette();
    tertiary.setColor(QPalette::WindowText, tertiaryText());
    detail.setPalette(tertiary);
    detail.setForegroundRole(QPalette::WindowText);
    applyPrimaryDialogButtonStyle(button);
}

}  // namespace ovelmere
