/*
 * Connects the collection and keyword stores to their sheets and to the gallery. A gallery route
 * or hook calls present on a store, the store signals that it is presenting, and
 * followPresentation answers by opening a sheet, whose end resets the store. Removals go the other
 * way: they run as coroutines on a store, and the keyword one then reloads the gallery. The
 * closures given to the gallery hold guarded pointers to the stores and the tab, because either
 * side may be gone when a command arrives. pairedClaimHooks stands apart and turns the lease's
 * scoped claims into separate claim and release calls.
 */
#include "app/main/photos/CollectionsInstallation.h"

#include <memory>
#include <optional>

#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionSheet.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/collections/KeywordSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/header/GalleryCollectionChooser.h"
#include "app/gallery/header/GalleryQueryHeader.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"

namespace ovelmere {
namespace {

// Confirms, then removes; the sheet closes at once when the user confirmed.
QCoro::Task<void> removeAfterConfirmation(QPointer<KeywordStore> store, QPointer<PhotosView> photos,
                                          QPointer<QWidget> sheet, std::vector<int64_t> ids,
                                          std::vector<std::string> labels)
{
    // The arguments are taken by value because the coroutine outlives the call that started it.
    // The tab is needed from the start, as the confirmation's parent window and for its pairs
    // setting.
    if (!store || !photos)
        co_return;
    // Declining returns before the sheet is closed, so the user is back in the sheet with the
    // chosen labels.
    if (!KeywordRemoveSheet::confirmationMessage(labels, static_cast<int64_t>(ids.size()), photos->window()))
        co_return;
    if (sheet)
        sheet->close();
    // Labels and ids are moved only here, after the confirmation has read them.
    auto removing = store->removeKeywords(std::move(labels), std::move(ids), photos->showRawJpegPairsAsOne());
    co_await removing;
    // The tab may have been destroyed while the store worked, so it is tested again. Reloading
    // waits for the removal, or the gallery could still show the old keywords.
    if (photos && photos->commands())
        co_await photos->commands()->clearSelectionAndReload();
}

QCoro::Task<void> removeFromCollectionsThrough(QPointer<CollectionStore> store, std::vector<int64_t> ids,
                                               std::vector<std::string> labels, bool collapse)
{
    if (store)
        co_await store->removeFromCollections(std::move(ids), std::move(labels), collapse);
}

}  // namespace

// Both stores are children of this object and are deleted with it. The window is kept as a
// function and asked for when a sheet is shown, so it need not exist yet at construction.
CollectionsInstallation::CollectionsInstallation(CatalogueCurationLease& lease, std::function<QWidget*()> window,
                                                 QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
    , m_collections(new CollectionStore(lease, this))
    , m_keywords(new KeywordStore(lease, this))
{
    followPresentation();
}

void CollectionsInstallation::followPresentation()
{
    // Each showing makes a new sheet; closing it in any way ends the store's presentation.
    connect(m_collections, &CollectionStore::isPresentingChanged, this, [this](bool presenting) {
        // Ending a sheet sets presenting to false, which comes back through this same signal;
        // without the test that would open another sheet.
        if (!presenting)
            return;
        auto* sheet = new CollectionSheet(*m_collections, m_window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // QDialog emits finished for accepting, rejecting and closing alike, so no way out leaves
        // the store presenting. The store is also the connection's context, so the captured
        // pointer is not used after the store is destroyed.
        connect(sheet, &QDialog::finished, m_collections, [store = m_collections] { store->setPresenting(false); });
        sheet->open();
    });
    connect(m_keywords, &KeywordStore::isPresentingChanged, this, [this](bool presenting) {
        if (!presenting)
            return;
        auto* sheet = new KeywordSheet(*m_keywords, m_window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, m_keywords, [store = m_keywords] { store->setPresenting(false); });
        sheet->open();
    });
}

void CollectionsInstallation::installInGallery(PhotosView& photos, GalleryQueryHeader& header)
{
    GalleryActionRoutes& routes = photos.actions().routes();
    QPointer<CollectionStore> collections(m_collections);
    QPointer<KeywordStore> keywords(m_keywords);
    QPointer<PhotosView> tab(&photos);
    routes.presentCollectionSheet = [collections](std::vector<int64_t> ids, bool pairsAsOne) {
        if (collections)
            collections->present(std::move(ids), pairsAsOne);
    };
    routes.removeFromCollections = [collections](std::vector<int64_t> ids, std::vector<std::string> labels,
                                                 bool collapse) {
        return removeFromCollectionsThrough(collections, std::move(ids), std::move(labels), collapse);
    };
    // This route has no sheet of its own, so a null one is passed and the closing step is skipped.
    routes.removeKeywords = [keywords, tab](std::vector<int64_t> ids, std::vector<std::string> labels) {
        return removeAfterConfirmation(keywords, tab, nullptr, std::move(ids), std::move(labels));
    };
    routes.presentKeywordRemoveSheet = [this, tab](std::vector<int64_t> ids) {
        if (tab)
            presentKeywordRemoveSheet(*tab, std::move(ids));
    };
    // Changes one hook in a copy of the current set and puts the set back, so hooks installed
    // earlier by others are kept.
    PhotosViewHooks hooks = photos.hooks();
    hooks.presentKeywordSheet = [keywords](std::vector<int64_t> ids, bool pairsAsOne) {
        if (keywords)
            keywords->present(std::move(ids), pairsAsOne);
    };
    photos.setHooks(std::move(hooks));
    new GalleryCollectionChooser(photos, header, this);
}

void CollectionsInstallation::presentKeywordRemoveSheet(PhotosView& photos, std::vector<int64_t> ids)
{
    if (ids.empty())
        return;
    QPointer<KeywordStore> keywords(m_keywords);
    QPointer<PhotosView> tab(&photos);
    auto* sheet = new KeywordRemoveSheet(photos.actions().queryKeywords(), static_cast<int64_t>(ids.size()), {},
                                         m_window());
    QPointer<QWidget> shown(sheet);
    // Built after the sheet so that the closure can close it.
    auto remove = [keywords, tab, shown, ids](std::vector<std::string> labels) {
        // The task starts at once and is not awaited. The ids are copied for each call, so after a
        // declined confirmation the sheet can ask for the removal again with the same photos.
        removeAfterConfirmation(keywords, tab, shown, ids, std::move(labels));
    };
    sheet->setOnRemove(std::move(remove));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Takes the address of the caller's lease pointer, not its value, so a lease set later is noticed.
// That pointer variable has to outlive the hooks.
PairedClaimHooks pairedClaimHooks(CatalogueCurationLease* const* lease)
{
    // Shared by claim and release, so the granted claims live as long as either hook does. Two
    // grants leave two entries, and one release drops the later one.
    auto held = std::make_shared<std::vector<CatalogueCurationLease::Claim>>();
    return {.claim = [lease, held] {
                if (!*lease)
                    return true;
                std::optional<CatalogueCurationLease::Claim> claim = (*lease)->claim();
                if (!claim)
                    return false;
                held->push_back(std::move(*claim));
                return true;
            },
            .release = [held] {
                // A claim granted before the lease existed stored nothing, so its release may find
                // the list empty.
                if (!held->empty())
                    held->pop_back();
            },
            .busy = [lease] { return *lease && (*lease)->backupOrRestoreRunning(); }};
}

}  // namespace ovelmere
