/*
 * Builds the right-click menu for a set of photos, reading the view's state once, while the menu
 * is made, to decide which items exist, what their titles count and which are enabled. Items hold
 * the photo ids through one shared list and reach the view through a guarded pointer, so a click
 * after the view is gone does nothing. Most clicks start a coroutine in browsecommands and return
 * at once, while a few call the view or a route directly. Culling and negative detection test
 * their guards a second time on click; the other items act on what was read at build time.
 */
#include "app/browse/view/BrowseContextMenu.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <QFileDialog>
#include <QMenu>
#include <QPointer>

#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseView.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionSelect.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/export/GroupedCountFormatter.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/infrastructure/widgets/FlagSymbol.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Read when the menu is built and written by the "JPEG only" item, so both sides must use this one
// key. Changing the text would drop the setting users already have stored.
const char* const kJpegOnlyKey = "copyJpegHalvesOnly";

// Gives "Create Stack (12)" for 12. The number is written without digit grouping, so 1234 stays
// "1234"; the copy titles go through commandTitle instead.
QString counted(const QString& title, size_t count)
{
    return title + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}

// The copy titles group the count by the locale and say when only JPEG halves are copied.
QString commandTitle(const QString& title, size_t count, bool jpegOnly)
{
    return GroupedCountFormatter::commandTitle(title, static_cast<int64_t>(count), jpegOnly);
}

// The menu's ids as a set again, for the commands that take one; they are in order, so this is linear.
std::set<int64_t> idSetOf(const std::vector<int64_t>& ids)
{
    return {ids.begin(), ids.end()};
}

// A coroutine with by-value parameters: its frame owns the ids and the guarded pointer, so the run
// does not depend on the menu or on the captures of the handler that started it.
QCoro::Task<void> resizeChosen(QPointer<BrowseView> view, std::vector<int64_t> ids, ResizedExportPreset preset)
{
    // The guard is tested once, before the command starts. From there the command holds a plain
    // pointer to the view.
    if (view)
        co_await browsecommands::copyResizedChosen(view, std::move(ids), preset);
}

QCoro::Task<void> zipChosen(QPointer<BrowseView> view, std::vector<int64_t> ids, bool wholeStacks, bool jpegOnly)
{
    if (view)
        co_await browsecommands::zipSelection(view, std::move(ids), wholeStacks, jpegOnly);
}

}  // namespace

// The caller shows the menu and `parent` owns it; with a null parent the caller must delete it.
// `view` has to be alive during the build, later uses go through the guarded pointer. The set
// makes the ids unique and ascending. With an empty set the single-photo branches are skipped, and
// these are the only places that read ids.front().
QMenu* buildBrowseContextMenu(BrowseView& view, const std::set<int64_t>& idSet, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Photo actions"));
    // The items share one copy of the ids: a selection of the whole library is not copied per item.
    const auto sharedIds = std::make_shared<const std::vector<int64_t>>(idSet.begin(), idSet.end());
    // A shorthand for use during the build only. Handlers must capture `sharedIds`, because this
    // reference is dangling-free only while the local shared pointer exists.
    const std::vector<int64_t>& ids = *sharedIds;
    const size_t count = ids.size();
    QPointer<BrowseView> self(&view);
    // A snapshot that greys out the curation items below. Their handlers do not test it again; the
    // curation commands take their own claim on the lease and change nothing without one.
    const bool busy = view.curationLease().backupOrRestoreRunning();

    // One still photo shown in the table opens in the editor.
    if (count == 1 && view.openInEditor()) {
        const std::vector<coreapi::ImageRecord> shown = view.displayedRecords();
        // The records come by value into a local, so the iterator stays valid through this block,
        // and the handlers copy the record because the local is gone by the time of a click. A
        // photo that is not displayed, or a video, gets neither item.
        const auto record = std::find_if(shown.begin(), shown.end(),
                                         [&](const coreapi::ImageRecord& r) { return r.id == ids.front(); });
        if (record != shown.end() && !isGalleryVideoPath(record->filePath)) {
            QObject::connect(menu->addAction(QStringLiteral("Open in Ovelmere Editor\u2026")), &QAction::triggered, menu,
                             [self, photo = *record] {
                                 // The editor callback is fetched again on click, since it may
                                 // have been unset while the menu was open. The pairing setting is
                                 // likewise read at that moment.
                                 if (self && self->openInEditor())
                                     self->openInEditor()(photo, self->collapsesRawJpegPairs());
                             });
            // Nested under the editor item, so it never appears without it. Each callback is
            // tested for being set before it is called, and the handler copies the opening
            // callback rather than keeping the routes pointer.
            if (const GalleryActionRoutes* routes = view.actionRoutes();
                routes && routes->offersCompanion && routes->openInCompanion && routes->offersCompanion(*record))
                QObject::connect(menu->addAction(QStringLiteral("Open in Vantelle")), &QAction::triggered, menu,
                                 [open = routes->openInCompanion, photo = *record] { open(photo); });
            menu->addSeparator();
        }
    }

    // An expanded stack offers Collapse; otherwise a summary of two or more photos offers Expand.
    // A photo whose summary counts 3 gets "Expand Stack", one that counts 1 gets neither.
    if (count == 1 && view.collapsesSimilarPhotos()) {
        const int64_t id = ids.front();
        const std::optional<int64_t> group = view.expandedGroupOf(id);
        if (group && view.isStackExpanded(*group)) {
            // Collapsing takes the group's id, while expanding below takes the photo's id. Both
            // are 64-bit integers, so the compiler would not notice them being swapped.
            QObject::connect(menu->addAction(QStringLiteral("Collapse Stack")), &QAction::triggered, menu,
                             [self, group] { if (self) self->collapseStack(*group); });
            menu->addSeparator();
        } else if (const auto summary = view.stackSummaries().find(id);
                   summary != view.stackSummaries().end() && summary->second.logicalCount >= 2) {
            QObject::connect(menu->addAction(QStringLiteral("Expand Stack")), &QAction::triggered, menu,
                             [self, id] { if (self) self->expandStack(id); });
            menu->addSeparator();
        }
    }

    if (count >= 2 && view.collapsesSimilarPhotos()) {
        QAction* create = menu->addAction(counted(QStringLiteral("Create Stack"), count));
        create->setEnabled(!busy);
        // The set is built on click, not per item. The returned task is dropped on purpose: a
        // QCoro task starts running at once and carries on after its handle is destroyed.
        QObject::connect(create, &QAction::triggered, menu, [self, ids = sharedIds] {
            if (self)
                browsecommands::createStack(self, idSetOf(*ids));
        });
        menu->addSeparator();
    }

    QAction* collection = menu->addAction(counted(QStringLiteral("Collection\u2026"), count));
    collection->setEnabled(!busy);
    QObject::connect(collection, &QAction::triggered, menu,
                     [self, ids = sharedIds] { if (self) browsecommands::presentCollectionSheet(self, *ids); });
    if (!view.collectionLabels().empty()) {
        // arg() binds to the last literal alone, before the pieces are joined, so a "%1" inside a
        // collection's label is left as it is.
        QAction* leave = menu->addAction(QStringLiteral("Remove from ") + quotedLabelList(view.collectionLabels()) +
                                         QStringLiteral(" (%1)").arg(count));
        leave->setEnabled(!busy);
        QObject::connect(leave, &QAction::triggered, menu,
                         [self, ids = sharedIds] {
                             if (self)
                                 browsecommands::removeFromChosenCollections(self, *ids);
                         });
    }
    menu->addSeparator();

    if (std::optional<FindLikeThisOneContext> context = view.findLikeThisOneContext()) {
        // The seed's record when the photo is shown; its id alone otherwise.
        std::vector<coreapi::ImageRecord> records;
        // For several photos the record list stays empty and the item is told their number through
        // the count argument alone.
        if (count == 1) {
            const std::vector<coreapi::ImageRecord> shown = view.displayedRecords();
            const auto found = std::find_if(shown.begin(), shown.end(),
                                            [id = ids.front()](const coreapi::ImageRecord& r) { return r.id == id; });
            // Stands in when the photo is not among the displayed records: the id is set and the
            // other fields keep their defaults.
            coreapi::ImageRecord seed;
            seed.id = ids.front();
            records.push_back(found != shown.end() ? *found : seed);
        }
        addFindPhotosLikeThisOneItem(*menu, records, static_cast<int>(count), *context);
    }

    if (view.offersMaterialize(idSet)) {
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("Materialize\u2026")), &QAction::triggered, menu,
                         [self, ids = sharedIds] { if (self) browsecommands::materialize(self, *ids); });
    }
    // Optional blocks above may leave two separators next to each other. QMenu draws neighbouring
    // separators as one by default, so no check is needed here.
    menu->addSeparator();

    // Read once so that the titles and the handlers of this menu agree. Toggling "JPEG only" later
    // affects the next menu built, not the items already made here.
    const bool jpegOnly = view.preferences().boolValue(kJpegOnlyKey);
    const std::optional<int64_t> copyAllCount = view.copyAllCount(idSet);
    const GalleryActionRoutes* routes = view.actionRoutes();
    // Takes a pointer to a member, so one helper serves all the yes/no routes. No routes, or a
    // callback that is not set, counts as "no". The copied lambda keeps a plain pointer after the
    // build, so the routes must outlive the handlers that use it.
    const auto ask = [routes](std::function<bool()> GalleryActionRoutes::*test) {
        return routes && routes->*test && (routes->*test)();
    };
    // Overwrites `jpegOnly` in the choice, so callers name just the fields that differ from false.
    // The outer lambda captures by reference and is for build time only; the inner handler
    // captures by value. The action is returned for a tooltip or enabled state.
    const auto copyItem = [&](QMenu* into, const QString& title, browsecommands::BrowseCopyChoice choice) {
        QAction* item = into->addAction(title);
        choice.jpegOnly = jpegOnly;
        QObject::connect(item, &QAction::triggered, menu,
                         [self, ids = sharedIds, choice] {
                             if (self)
                                 browsecommands::copySelection(self, *ids, choice);
                         });
        return item;
    };
    copyItem(menu, commandTitle(QStringLiteral("Copy without duplicates"), count, jpegOnly), {});
    // The title shows the count for whole stacks, not the selection's: with 3 photos selected and
    // a copy-all count of 11, it is built with 11. Without a value, this item and its ZIP
    // counterpart are left out.
    if (copyAllCount)
        copyItem(menu, commandTitle(QStringLiteral("Copy All"), static_cast<size_t>(*copyAllCount), jpegOnly),
                 {.wholeStacks = true})
            ->setToolTip(QStringLiteral("Copies every photo in each selected stack, not only the photo on top."));
    QMenu* resized = menu->addMenu(QStringLiteral("Copy Resized"));
    resized->setAccessibleName(resized->title());
    // These titles use the plain count because the resized commands take no JPEG-only argument.
    for (const auto& [title, preset] : {std::pair{"Small", ResizedExportPreset::small},
                                        std::pair{"Medium", ResizedExportPreset::medium}})
        QObject::connect(resized->addAction(counted(QString::fromUtf8(title), count)), &QAction::triggered, menu,
                         [self, ids = sharedIds, preset] { resizeChosen(self, *ids, preset); });
    QObject::connect(resized->addAction(counted(QStringLiteral("Custom\u2026"), count)), &QAction::triggered, menu,
                     [self, ids = sharedIds] { if (self) browsecommands::copyResizedCustom(self, *ids); });
    // Stays enabled during a backup or restore; copySelection itself refuses the run and tells the
    // user.
    copyItem(menu, commandTitle(QStringLiteral("Copy and Import"), count, jpegOnly), {.andImport = true});
    QObject::connect(menu->addAction(commandTitle(QStringLiteral("Copy to Zip\u2026"), count, jpegOnly)),
                     &QAction::triggered, menu,
                     [self, ids = sharedIds, jpegOnly] { zipChosen(self, *ids, false, jpegOnly); });
    if (copyAllCount) {
        QAction* zipAll = menu->addAction(
            commandTitle(QStringLiteral("Copy All to Zip\u2026"), static_cast<size_t>(*copyAllCount), jpegOnly));
        zipAll->setToolTip(QStringLiteral("Zips every photo in each selected stack, not only the photo on top."));
        QObject::connect(zipAll, &QAction::triggered, menu,
                         [self, ids = sharedIds, jpegOnly] { zipChosen(self, *ids, true, jpegOnly); });
    }
    // The remembered folder's display path, not a resolve: that may rewrite the preferences file.
    // A folder out of reach right now still enables the command, which then copies nothing.
    const bool hasDefaultDestination = routes && routes->defaultDestinationDisplayPath &&
                                       !routes->defaultDestinationDisplayPath().isEmpty();
    copyItem(menu, commandTitle(QStringLiteral("Copy to Default Destination"), count, jpegOnly),
             {.toDefaultDestination = true})
        ->setEnabled(hasDefaultDestination);
    menu->addSeparator();
    copyItem(menu, commandTitle(QStringLiteral("Copy with duplicates"), count, jpegOnly), {.withDuplicates = true});
    copyItem(menu, commandTitle(QStringLiteral("Copy and Import with duplicates"), count, jpegOnly),
             {.withDuplicates = true, .andImport = true});
    QAction* jpegToggle = menu->addAction(QStringLiteral("JPEG only"));
    jpegToggle->setCheckable(true);
    // Set before the signal is connected below, so showing the stored state does not write the
    // preference back.
    jpegToggle->setChecked(jpegOnly);
    jpegToggle->setToolTip(QStringLiteral("When checked, the copy commands copy only the JPEG or HEIF file of each "
                                          "photo. Photos without one are skipped and counted in the copy summary."));
    QObject::connect(jpegToggle, &QAction::toggled, menu, [self](bool on) {
        if (self)
            self->preferences().setBool(kJpegOnlyKey, on);
    });
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Reveal in the file manager")), &QAction::triggered, menu,
                     [self, ids = sharedIds] { if (self) browsecommands::revealSelection(self, *ids); });
    menu->addSeparator();

    // Both passes test their guards again when chosen: the state may have moved while the menu was open.
    const auto cullingBlocked = [self, ask] {
        // The view is tested first, and the `||` chain stops there, so nothing after it runs once
        // the view is gone.
        return !self || ask(&GalleryActionRoutes::cullingIsAnalyzing) ||
               ask(&GalleryActionRoutes::thumbnailsAreBuilding) || self->curationLease().backupOrRestoreRunning();
    };
    QAction* cull = menu->addAction(counted(QStringLiteral("Intelligent Culling for Selection\u2026"), count));
    cull->setEnabled(!cullingBlocked());
    QObject::connect(cull, &QAction::triggered, menu, [self, ids = sharedIds, cullingBlocked] {
        if (!cullingBlocked())
            browsecommands::cullSelection(self, *ids);
    });
    // Kept out of negativesBlocked: it both disables the item and picks the tooltip that explains
    // the wait.
    const bool waitsForFaceIndex = ask(&GalleryActionRoutes::negativesWaitForUserFaceIndexBuild);
    // Adds one condition to the culling guard: a running negative detection blocks a second one
    // but does not block culling.
    const auto negativesBlocked = [cullingBlocked, ask] {
        return cullingBlocked() || ask(&GalleryActionRoutes::negativeDetectionIsRunning);
    };
    QAction* negatives = menu->addAction(counted(QStringLiteral("Detect Film Negatives in Selection\u2026"), count));
    negatives->setEnabled(!negativesBlocked() && !waitsForFaceIndex);
    negatives->setToolTip(
        waitsForFaceIndex
            ? QStringLiteral("Waits for the face recognition index build you started; film-negative detection can "
                             "start once it finishes.")
            : QStringLiteral("Checks the selected photos for film negatives, using the cached thumbnails. If the "
                             "search index is building automatically, it pauses while this runs and picks up again "
                             "afterwards."));
    QObject::connect(negatives, &QAction::triggered, menu, [self, ids = sharedIds, negativesBlocked] {
        if (!negativesBlocked())
            browsecommands::detectNegativesInSelection(self, *ids);
    });
    menu->addSeparator();

    QMenu* flags = menu->addMenu(counted(QStringLiteral("Set Flag"), count));
    // Pairs the visible title with the token handed to setFlag; no token means unflagged.
    const std::pair<const char*, std::optional<std::string>> flagItems[] = {
        {"Unflagged", std::nullopt}, {"Pick", "pick"}, {"Reject", "reject"}};
    // The empty case is tested before the token is dereferenced, which would be undefined for an
    // empty optional.
    for (const auto& [title, token] : flagItems)
        QObject::connect(flags->addAction(flagSymbolIcon(!token                ? FlagSymbol::outline
                                                         : *token == "pick" ? FlagSymbol::filled
                                                                            : FlagSymbol::slashed),
                                          QString::fromUtf8(title)),
                         &QAction::triggered, menu,
                         [self, ids = sharedIds, token] { if (self) browsecommands::setFlag(self, token, *ids); });
    QMenu* labels = menu->addMenu(counted(QStringLiteral("Set Color Label"), count));
    const std::pair<const char*, std::optional<std::string>> labelItems[] = {
        {"None", std::nullopt}, {"Red", "red"},   {"Yellow", "yellow"},
        {"Green", "green"},     {"Blue", "blue"}, {"Purple", "purple"}};
    for (const auto& [title, token] : labelItems)
        QObject::connect(labels->addAction(QString::fromUtf8(title)), &QAction::triggered, menu,
                         [self, ids = sharedIds, token] {
                             if (self)
                                 browsecommands::setColorLabel(self, token, *ids);
                         });
    QMenu* ratings = menu->addMenu(counted(QStringLiteral("Set Rating"), count));
    for (uint32_t stars = 0; stars <= 5; ++stars) {
        // Repeats the star character, so 3 gives "★★★". Zero would give an empty title and
        // therefore has its own text.
        const QString title = stars == 0 ? QStringLiteral("No Rating") : QString(static_cast<int>(stars), QChar(0x2605));
        QAction* item = ratings->addAction(title);
        item->setData(stars);
        QObject::connect(item, &QAction::triggered, menu,
                         [self, ids = sharedIds, stars] { if (self) browsecommands::setRating(self, stars, *ids); });
    }
    // Disabling the action that opens a submenu puts all its items out of reach, so they need no
    // state of their own.
    for (QMenu* submenu : {flags, labels, ratings}) {
        submenu->menuAction()->setEnabled(!busy);
        submenu->setAccessibleName(submenu->title());
    }
    QAction* keyword = menu->addAction(counted(QStringLiteral("Keyword\u2026"), count));
    keyword->setEnabled(!busy);
    QObject::connect(keyword, &QAction::triggered, menu,
                     [self, ids = sharedIds] { if (self) browsecommands::presentKeywordSheet(self, *ids); });
    const std::vector<std::string> keywords = view.queryKeywordLabels();
    if (!keywords.empty()) {
        // A single keyword is named, as in Remove Keyword "harbour" (4), and goes without a
        // further question; several give "Remove Keywords… (4)" and open a sheet.
        const QString title = keywords.size() == 1
                                  ? QStringLiteral("Remove Keyword \"") + QString::fromStdString(keywords.front()) +
                                        QStringLiteral("\" (") + QString::number(count) + QStringLiteral(")")
                                  : counted(QStringLiteral("Remove Keywords\u2026"), count);
        QAction* remove = menu->addAction(title);
        remove->setEnabled(!busy);
        QObject::connect(remove, &QAction::triggered, menu, [self, keywords, ids = sharedIds] {
            if (!self)
                return;
            if (keywords.size() == 1) {
                self->removeKeywords(keywords, idSetOf(*ids));
                return;
            }
            // Several keywords: the user picks which go; a confirmed removal closes the sheet.
            auto* sheet = new KeywordRemoveSheet(keywords, static_cast<int64_t>(ids->size()), {}, self->window());
            QPointer<KeywordRemoveSheet> shown(sheet);
            // The order matters: the removal runs first, and a false result leaves the sheet open
            // for another try. The sheet's guard is tested last, since the sheet may be gone by
            // then. The callback shares the id list, which keeps it alive after the menu is
            // deleted.
            sheet->setOnRemove([self, shown, ids](std::vector<std::string> picked) {
                if (self && self->removeKeywords(std::move(picked), idSetOf(*ids)) && shown)
                    shown->close();
            });
            // open() returns without waiting for the user, so no code here can delete the sheet
            // afterwards; closing it does.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Clear Selection")), &QAction::triggered, menu,
                     [self] { if (self) self->clearSelection(); });
    // Every submenu, including those other areas build, is named by its title for assistive technology.
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu(); submenu && submenu->accessibleName().isEmpty())
            submenu->setAccessibleName(submenu->title());
    return menu;
}

}  // namespace ovelmere
