/*
 * Turns the coordinator's state into the texts and flags of the import sheet, without touching a
 * widget or keeping anything between calls. The phase kind decides the shape: done, cancelled and
 * failed each fill their own fields and return, and any other kind is treated as a running import.
 * Of the running kinds, preparing gets the estimated bar and the rest get the counted bar with its
 * count line. For a finished import, summaryLines() appends the result lines and their symbols in
 * display order.
 */
#include "app/lightroom/LightroomImportSheetContent.h"

#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/lightroom/LightroomImportCoordinator.h"

namespace ovelmere {

namespace {

using Kind = LightroomImportPhaseKind;

// Gives plain digits without group separators in any locale: 1234567 stays "1234567".
QString number(int64_t value)
{
    return QString::number(value);
}

// Kinds without a text of their own give an empty label, which the sheet takes as a sign to hide
// the step.
QString stepLabel(Kind kind)
{
    switch (kind) {
    case Kind::preparing: return QStringLiteral("Reading the catalog…");
    case Kind::importingImages: return QStringLiteral("Importing photos…");
    case Kind::importingVideos: return QStringLiteral("Importing videos…");
    case Kind::importingKeywords: return QStringLiteral("Assigning keywords…");
    case Kind::importingCollections: return QStringLiteral("Assigning collections…");
    case Kind::importingSmartCollections: return QStringLiteral("Converting smart collections to saved queries…");
    case Kind::liftingPreviews: return QStringLiteral("Lifting Lightroom previews…");
    case Kind::cataloguingSidecars: return QStringLiteral("Cataloging RAW+JPEG sidecars…");
    default: return {};
    }
}

// The photo, video, keyword and collection lines appear even when their counts are 0. The other
// lines depend on their pass having something to report.
void summaryLines(const LightroomImportCoordinator& c, LightroomImportSheetContent& content)
{
    // Text and symbol are appended together because the sheet pairs them by index; adding to one
    // list alone would shift the symbols of all later lines.
    const auto line = [&content](const QString& text, const char* symbol) {
        content.summaryLines << text;
        content.summarySymbols << QString::fromLatin1(symbol);
    };
    constexpr const char* kWarning = "exclamationmark.triangle";
    if (c.rolledBackRecords() != 0)
        line(QString::fromStdString(catalogWriteFailureStatusLine(c.rolledBackRecords())), kWarning);
    line(number(c.insertedImages()) + " photos added \u00B7 " + number(c.updatedImages()) + " updated", "photo");
    line(number(c.insertedVideos()) + " videos added \u00B7 " + number(c.updatedVideos()) + " updated", "film");
    line(number(c.keywordsAssigned()) + " keyword assignments", "tag");
    line(number(c.collectionsAssigned()) + " collection memberships", "rectangle.stack");
    const PreviewLiftSummary& p = c.previewLiftSummary();
    // The sum is tested, not lifted alone, so a pass that made no thumbnail is still reported: 0
    // lifted and 12 without previews gives a line, all zeros give none.
    if (p.lifted + p.cachedAlready + p.noPreview + p.readFail + p.onlineOnly + p.damaged >= 1) {
        line(number(p.lifted) + " thumbnails lifted from Lightroom previews \u00B7 " + number(p.cachedAlready)
                 + " already cached \u00B7 " + number(p.noPreview) + " without previews",
             "bolt.square");
        if (p.lifted >= 1)
            line(QStringLiteral("Thumbnails taken from Lightroom\u2019s previews may show your Lightroom edits, "
                                "not the unedited originals."),
                 "info.circle");
        if (p.readFail >= 1)
            line(number(p.readFail) + " preview read failures (those build from originals)", kWarning);
    }
    const SidecarImportSummary& s = c.sidecarSummary();
    // Sidecars found in an earlier import count as well, so a repeated import with 0 new and 8
    // already cataloged ones still shows the line.
    if (s.catalogued + s.updated + s.alreadyCatalogued + s.missingOnDisk >= 1) {
        line(number(s.catalogued) + " sidecar JPEGs cataloged \u00B7 " + number(s.alreadyCatalogued)
                 + " already cataloged \u00B7 " + number(s.thumbnailsAliased) + " thumbnails shared from their RAWs",
             "photo.on.rectangle");
        if (s.missingOnDisk >= 1)
            line(number(s.missingOnDisk)
                     + " sidecar JPEGs unreachable on disk (grant folder access and re-import to catalog them)",
                 kWarning);
    }
    const SmartCollectionImportSummary& smart = c.smartCollectionSummary();
    if (!smart.imported.empty() || !smart.skipped.empty()) {
        // Must be read before the line is added, so that it is that line's own index. With just
        // the four fixed lines ahead of it the value is 4, and the divider goes above the fifth
        // line.
        content.smartCollectionLine = static_cast<int>(content.summaryLines.size());
        line(number(static_cast<int64_t>(smart.imported.size())) + " smart collections imported as saved queries \u00B7 "
                 + number(static_cast<int64_t>(smart.skipped.size())) + " skipped",
             "line.3.horizontal.decrease.circle");
    }
}

}  // namespace

LightroomImportSheetContent lightroomImportSheetContent(const LightroomImportCoordinator& c)
{
    LightroomImportSheetContent content;
    const LightroomImportPhase& phase = c.phase();
    // Set before the switch because several branches return early and each needs it.
    content.showsDone = !c.isImportActive();
    switch (phase.kind) {
    case Kind::done:
        // Rolled-back records do not make the import a failed one: the phase stays done, and only
        // the title and a first warning line tell of them.
        content.title = c.rolledBackRecords() != 0 ? QStringLiteral("Import Finished with Problems")
                                                   : QStringLiteral("Import Complete");
        summaryLines(c, content);
        // Imported names come before skipped ones, whatever their order in the catalog.
        for (const std::string& name : c.smartCollectionSummary().imported)
            content.smartCollectionRows << QStringLiteral("\u2713 ") + QString::fromStdString(name);
        for (const SmartCollectionSkip& skip : c.smartCollectionSummary().skipped)
            content.smartCollectionRows << QStringLiteral("\u2014 ") + QString::fromStdString(skip.name) + ": "
                    + QString::fromStdString(skip.reason);
        return content;
    case Kind::cancelled:
        content.title = QStringLiteral("Import Stopped");
        content.message = QStringLiteral("Stopped before this catalog finished. The photos read so far are in your "
                                         "library; the catalog starts again from the beginning next time.");
        return content;
    case Kind::failed:
        content.title = QStringLiteral("Import Failed");
        content.message = QString::fromStdString(phase.failureMessage);
        content.messageIsError = true;
        return content;
    default:
        break;
    }
    content.title = QStringLiteral("Importing \u201C") + QString::fromStdString(c.catalogName())
        + QStringLiteral("\u201D\u2026");
    content.stepLabel = stepLabel(phase.kind);
    // There is no count to show yet, so this returns before the counted bar and its line are
    // filled in. A total above 0 means that the count has arrived and completes the estimate; a
    // total of 0 leaves it waiting until the phase changes.
    if (phase.kind == Kind::preparing) {
        content.showsEstimatedBar = true;
        content.estimatedBarComplete = c.total() > 0;
        return content;
    }
    content.showsProgressBar = true;
    content.progressFraction = c.progressFraction();
    content.countLine = number(c.processed()) + " of " + number(c.total());
    return content;
}

}  // namespace ovelmere
