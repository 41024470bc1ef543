#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/browse/copies/PhotoZipWriter.h"
#include "app/browse/copies/ResizedCopyWriter.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

class BrowseView;

// The browse tab's commands on a set of photos. Each widens the ids to whole similar-photo
// stacks (while stacks are collapsed) and to RAW+JPEG partners (while pairs show as one) before
// it acts, and a curation edit takes a claim on the curation lease first; without one nothing
// changes. Commands that change the catalogue end with the page read again: making a stack or
// removing photos from collections clears the selection, a flag, colour or rating edit keeps
// it. Main thread.
namespace browsecommands {

QCoro::Task<std::vector<int64_t>> widenToWholeStacks(BrowseView* view, std::vector<int64_t> ids);

QCoro::Task<void> setFlag(BrowseView* view, std::optional<std::string> flag, std::vector<int64_t> ids);
QCoro::Task<void> setColorLabel(BrowseView* view, std::optional<std::string> label, std::vector<int64_t> ids);
QCoro::Task<void> setRating(BrowseView* view, uint32_t rating, std::vector<int64_t> ids);

// Makes one similar-photo stack of the photos (with their stacks and RAW+JPEG partners) under
// a curation claim; the photo shown first in the table leads it. Says "Nothing to stack" when
// no file type occurs twice. After a change the expansions and the selection are cleared and
// the page is read again.
QCoro::Task<void> createStack(BrowseView* view, std::set<int64_t> ids);

// Copies the photos' files into `folder`, never replacing a file there; only the JPEG or HEIF
// file of each photo with `jpegOnly`. Answers how many were copied and how many failed.
QCoro::Task<std::pair<int, int>> copyToFolder(BrowseView* view, std::vector<int64_t> ids,
                                              std::filesystem::path folder, bool wholeStacks, bool jpegOnly);

// The still photos a resized copy writes: the selection as it is with "resizedExportVisibleOnly",
// else widened to whole stacks with each RAW+JPEG pair reduced to the half chosen, else its
// JPEG; videos are left out.
QCoro::Task<std::vector<coreapi::ImageRecord>> stillRecordsForResizedExport(BrowseView* view, std::vector<int64_t> ids);
// Hands the preset's copies of the still photos in `folder` to the gallery's resized route (the
// resized export service's run); nothing without the route.
// "Small" / "Medium": the still photos of `ids`, then the folder from the application's chooser in
// the default destination ("Export Here"), then the preset export; no still photo says so.
QCoro::Task<void> copyResizedChosen(BrowseView* view, std::vector<int64_t> ids, ResizedExportPreset preset);
QCoro::Task<void> copyResized(BrowseView* view, std::vector<coreapi::ImageRecord> records, ResizedExportPreset preset,
                              std::filesystem::path folder);

// "Copy to Zip…" / "Copy All to Zip…": the photos are resolved first (nothing to archive asks for
// nothing), then the archive is chosen through the routes' panel ("Ovelmere Export.zip" suggested)
// and the run handed to the application's ZIP route, past the online-only originals' gates, with
// the RAW-only photos "JPEG only" left out noted. Without a panel nothing is asked or written;
// without a ZIP route the archive is written here.
QCoro::Task<void> zipSelection(BrowseView* view, std::vector<int64_t> ids, bool wholeStacks, bool jpegOnly);

// Packs the photos' files into one ZIP archive at `archive` (never replacing a file there).
QCoro::Task<PhotoZipResult> zipToArchive(BrowseView* view, std::vector<int64_t> ids, std::filesystem::path archive,
                                         bool wholeStacks, bool jpegOnly);

QCoro::Task<void> revealSelection(BrowseView* view, std::vector<int64_t> ids);

// The collection and keyword sheets for the photos and their whole stacks, with the tab's pairing.
QCoro::Task<void> presentCollectionSheet(BrowseView* view, std::vector<int64_t> ids);
QCoro::Task<void> presentKeywordSheet(BrowseView* view, std::vector<int64_t> ids);
// Takes the photos and their whole stacks out of the collections the tab is limited to, then
// clears the selection and reads the page again; nothing while the tab is not limited to any.
QCoro::Task<void> removeFromChosenCollections(BrowseView* view, std::vector<int64_t> ids);

// What a copy command copies and where: without or with duplicates, the top photo or every
// photo of each collapsed stack, only the JPEG or HEIF file of each photo, into the remembered
// default destination instead of a chosen folder, and whether the copies are catalogued after.
struct BrowseCopyChoice {
    bool withDuplicates = false;
    bool wholeStacks = false;
    bool jpegOnly = false;
    bool toDefaultDestination = false;
    bool andImport = false;
};
// Resolves the photos (stacks and RAW+JPEG partners widened, read in chunks of 5000), then the
// destination, then hands the run to the view's copy route. Copy and Import is refused while a
// backup or restore runs ("Your Copy and Import was not started, so nothing was copied.").
// Without a copy route the plain copy is written in place. Nothing to copy, no default
// destination or a cancelled chooser end silently.
QCoro::Task<void> copySelection(BrowseView* view, std::vector<int64_t> ids, BrowseCopyChoice choice);

// Starts Intelligent Culling over the still photos of the widened ids after asking for access
// to their folders; the scope names every widened id.
QCoro::Task<void> cullSelection(BrowseView* view, std::vector<int64_t> ids);
// Starts film-negative detection over the widened ids.
QCoro::Task<void> detectNegativesInSelection(BrowseView* view, std::vector<int64_t> ids);
// Opens the custom resized-copy sheet for the still photos, or says there are none.
QCoro::Task<void> copyResizedCustom(BrowseView* view, std::vector<int64_t> ids);
// Hands the widened photos (with their RAW+JPEG partners when pairs show as one), read in chunks
// of 5000, to the materialize run of the shared routes.
QCoro::Task<void> materialize(BrowseView* view, std::vector<int64_t> ids);
// Shown when a selection holds no still photo to resize.
void presentNoStillPhotosAlert(QWidget* parent);

}  // namespace browsecommands

}  // namespace ovelmere
