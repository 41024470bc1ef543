/*
 * Connects the tab to its selection commands and answers, through m_hooks, what those commands ask
 * about the tab. installCommands creates the command object, routes the grid's keys and signals to
 * it, and then fills the hooks that are still empty. The scope hooks read m_state when they are
 * called, not when they are filled, so they follow the current sidebar and query. A hook can be
 * called after the view is gone; those that hold a QPointer then give an empty or false answer.
 */
#include "app/gallery/tab/PhotosView.h"

#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/commands/GalleryTileMenu.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/search/SemanticSearchRunner.h"

// The tile and detail-panel menus, the selection commands installed on the tab, and the hooks
// they read the tab's scope through.

namespace ovelmere {

// The index is checked against freshly built display records, the list that publish hands to the
// model. With 3 records, 0 to 2 pass while -1 and 3 give nullptr, so callers must expect no menu.
QMenu* PhotosView::galleryTileMenu(int index, QWidget* parent)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return nullptr;
    return m_actions->galleryContextMenu(index, parent);
}

QMenu* PhotosView::detailPanelContextMenu(QWidget* parent)
{
    return m_detailPanelRecord ? buildDetailPanelContextMenu(*this, *m_detailPanelRecord, parent) : nullptr;
}

void PhotosView::installCommands(CatalogueCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves)
{
    // Only the first call installs. A later one returns here, before it could double the
    // connections or swap the lease.
    if (m_commands)
        return;
    m_commands = new GallerySelectionCommands(*this, lease, editorSaves, this);
    m_curationLease = &lease;
    m_actions->setCurationLease(&lease);
    m_grid->setKeyHandler([this](QKeyEvent* event) { return m_commands->handleGalleryKeyDown(event); });
    connect(m_grid, &GalleryGridView::selectAllRequested, m_commands, &GallerySelectionCommands::startSelectAll);
    connect(m_grid->tileDelegate(), &GalleryTileDelegate::starClicked, m_commands,
            &GallerySelectionCommands::setRatingFromTileStars);
    // Must follow the creation of m_commands, because the rotation hook copies that pointer as it
    // stands now.
    fillCommandHooks();
}

// Fills only the hooks that are empty, so one set beforehand keeps its own answer.
void PhotosView::fillCommandHooks()
{
    QPointer self(this);
    if (!m_hooks.scopePredicates)
        m_hooks.scopePredicates = [self]() -> GalleryScopePart {
            if (!self)
                return {};
            PredicateSequence scope =
                galleryScopePredicates(self->m_state.browseSelection, self->m_state.sourceGalleryReachabilityScope);
            return {.predicates = std::move(scope.predicates), .connectors = std::move(scope.connectors)};
        };
    if (!m_hooks.hasDateScopeExclusions)
        m_hooks.hasDateScopeExclusions = [self] {
            return self && !galleryDateScopeExclusions(self->m_state.browseSelection,
                                                       self->m_state.sourceGalleryReachabilityScope)
                                .empty();
        };
    // Select All reads the scope's ids, the commands on the whole view its unlimited page; both
    // prepare the find query's semantic conditions first, and the census names which asked.
    using ScopeRead = QCoro::Task<std::optional<std::vector<int64_t>>> (*)(GalleryQueryState, SemanticPreparer,
                                                                           SemanticCensus);
    // Makes a hook out of a read function and the site name its census reports, so both id hooks
    // share the same preparation and the same check for a destroyed view.
    const auto scopeIDs = [self](ScopeRead read, const char* site) {
        return [self, read, site]() -> QCoro::Task<std::optional<std::vector<int64_t>>> {
            if (!self)
                co_return std::nullopt;
            SemanticPreparer prepare;
            // The hook is copied into the preparer, which therefore needs no view later. Without a
            // hook the preparer stays empty.
            if (auto hook = self->m_hooks.prepareSemanticQuery)
                prepare = [hook](PredicateSequence find) -> QCoro::Task<bool> {
                    const GallerySemanticPreparation prepared =
                        co_await hook(std::move(find.predicates), std::move(find.connectors));
                    co_return prepared.outcome == GallerySemanticPreparation::Outcome::ready;
                };
            SemanticCensus census = [self, site](const std::vector<coreapi::QueryPredicate>& predicates) {
                if (self && self->m_searchModel)
                    self->m_searchModel->runner().censusUnpreparedCondition(predicates, site);
            };
            // queryState() returns a copy, so a sidebar or query change during the read does not
            // alter what is being read.
            co_return co_await read(self->queryState(), std::move(prepare), std::move(census));
        };
    };
    // The ovelmere:: prefix is needed: inside the class the bare name finds the member function of
    // the same name, which itself calls this hook.
    if (!m_hooks.selectAllIDs)
        m_hooks.selectAllIDs = scopeIDs(&ovelmere::gallerySelectAllIDs, "PhotosView.gallerySelectAllIDs");
    if (!m_hooks.currentScopeIDs)
        m_hooks.currentScopeIDs =
            scopeIDs(&ovelmere::currentGalleryScopeImageIDs, "PhotosView.currentGalleryScopeImageIDs");
    if (!m_hooks.backupOrRestoreRunning)
        m_hooks.backupOrRestoreRunning = [self] {
            return self && self->m_curationLease && self->m_curationLease->backupOrRestoreRunning();
        };
    if (!m_hooks.rotatePhoto) {
        GallerySelectionCommands* commands = m_commands;
        m_hooks.rotatePhoto = [commands](coreapi::ImageRecord record, bool left) -> QCoro::Task<void> {
            co_await commands->rotation().rotatePhoto(std::move(record), left);
        };
    }
}

}  // namespace ovelmere
