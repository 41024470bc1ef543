/*
 * Builds the face submenu for a photo from cached face states and fetches a missing state from the
 * core. Two members work as a pair: m_menuStatesRequested holds the ids asked for, and
 * m_menuStates the answers. An id the core does not answer leaves the requested set, so that it
 * can be asked for again. A generation number ties each fetch to the cache it was started for, and
 * forgetMenuStates raises it to drop late answers. The menu items then lead to the face search or
 * to the index build route.
 */
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"

#include <algorithm>

#include <QMenu>

#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// View, search and routes are kept by reference and must outlive this object. The routes are read
// when used, so callbacks set later still take effect.
GalleryFaceRecognitionMenu::GalleryFaceRecognitionMenu(PhotosView& view, GalleryFaceSearch& search,
                                                       const GalleryActionRoutes& routes, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_search(search)
    , m_routes(routes)
{
}

bool GalleryFaceRecognitionMenu::backupOrRestoreRunning() const
{
    // Either source is enough to report a running backup or restore. A missing hook or lease
    // counts as not running.
    return (m_view.hooks().backupOrRestoreRunning && m_view.hooks().backupOrRestoreRunning()) ||
           (m_lease && m_lease->backupOrRestoreRunning());
}

void GalleryFaceRecognitionMenu::requestFaceRecognitionMenuState(const coreapi::ImageRecord& record)
{
    // The id is entered before the fetch starts, so opening the menu again while the answer is on
    // its way does not send a second request.
    if (!m_menuStatesRequested.insert(record.id).second)
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    loadFaceRecognitionMenuState(record.id);
}

void GalleryFaceRecognitionMenu::forgetMenuStates()
{
    // A fetch started under generation 4 finds 5 on its return and discards its answer. Clearing
    // the maps alone would let that old answer back in.
    ++m_statesGeneration;
    m_menuStates.clear();
    m_menuStatesRequested.clear();
}

QCoro::Task<void> GalleryFaceRecognitionMenu::loadFaceRecognitionMenuState(int64_t imageID)
{
    QPointer self(this);
    const uint64_t generation = m_statesGeneration;
    auto fetching = coreapi::faceRecognitionMenuStates({imageID}, kFaceAnalysisVersion, kFaceEmbeddingModelVersion,
                                                       kFaceCropRule);
    const std::vector<coreapi::FaceRecognitionMenuState> states = co_await fetching;
    // The pointer is tested first, as the generation is a member and may be read only while the
    // object lives.
    if (!self || generation != m_statesGeneration)
        co_return;
    const auto found = std::find_if(states.begin(), states.end(), [imageID](const auto& s) { return s.imageId == imageID; });
    // No answer for this photo: dropping the id lets the next menu ask again, where keeping it
    // would leave "Checking status…" for good.
    if (found == states.end())
        m_menuStatesRequested.erase(imageID);
    else
        m_menuStates[imageID] = *found;
}

QCoro::Task<void> GalleryFaceRecognitionMenu::loadFaceRecognitionMenuStates(std::vector<int64_t> imageIDs)
{
    QPointer self(this);
    // Marks the whole page before waiting, so a menu opened meanwhile does not fetch the same
    // photo by itself. Ids already known are fetched again and their states overwritten.
    m_menuStatesRequested.insert(imageIDs.begin(), imageIDs.end());
    const uint64_t generation = m_statesGeneration;
    auto fetching = coreapi::faceRecognitionMenuStates(imageIDs, kFaceAnalysisVersion, kFaceEmbeddingModelVersion,
                                                       kFaceCropRule);
    const std::vector<coreapi::FaceRecognitionMenuState> states = co_await fetching;
    if (self && generation == m_statesGeneration)
        applyFaceRecognitionMenuStates(states, imageIDs);
}

void GalleryFaceRecognitionMenu::applyFaceRecognitionMenuStates(const std::vector<coreapi::FaceRecognitionMenuState>& states,
                                                       const std::vector<int64_t>& requestedIDs)
{
    std::set<int64_t> answered;
    for (const auto& state : states) {
        m_menuStates[state.imageId] = state;
        answered.insert(state.imageId);
    }
    if (m_menuStatesRequested.empty())
        return;
    // With 1, 2 and 3 requested and only 1 and 3 answered, 2 leaves the set and can be asked for
    // again.
    for (int64_t id : requestedIDs)
        if (!answered.contains(id))
            m_menuStatesRequested.erase(id);
}

QAction* GalleryFaceRecognitionMenu::faceRecognitionSubmenuItem(const std::vector<coreapi::ImageRecord>& records, int64_t count,
                                                       QMenu* parent)
{
    // The count only shapes the title; what the submenu holds depends on the records passed.
    auto* menu = new QMenu(count < 2 ? QStringLiteral("Face Recognition")
                                     : QStringLiteral("Face Recognition (%1)").arg(count),
                           parent);
    auto addRow = [menu](const QString& title) {
        QAction* row = menu->addAction(title);
        row->setEnabled(false);
    };
    QPointer self(this);
    // The record is copied into the item, since the caller's list may be gone by the time of the
    // click. The guarded pointer covers a menu that outlives this object.
    auto addManual = [menu, self](const coreapi::ImageRecord& record) {
        menu->addAction(new ClosureMenuItem(QStringLiteral("Manually Select Face to Search…"), [self, record] {
            if (self)
                self->m_search.beginManualFaceSelection(record);
        }, menu));
    };
    if (records.size() != 1) {
        addRow(QStringLiteral("Select one photo"));
        return menu->menuAction();
    }
    const coreapi::ImageRecord& record = records.front();
    const auto found = m_menuStates.find(record.id);
    // The answer only fills the cache and does not touch this menu, so the row stays until the
    // submenu is built again.
    if (found == m_menuStates.end()) {
        requestFaceRecognitionMenuState(record);
        addRow(QStringLiteral("Checking status…"));
        return menu->menuAction();
    }
    const coreapi::FaceRecognitionMenuState& state = found->second;
    // The order of the cases matters. Face counts are looked at only once an analysis exists, and
    // the index counts only when the photo has faces and the store can be read. Manual selection
    // is offered in each case but the last, where every face is indexed.
    if (!state.analysisStatus) {
        addManual(record);
        addRow(QStringLiteral("Automatic faces not analyzed yet"));
    } else if (state.faceObservationCount == 0) {
        addManual(record);
    } else if (state.storeUnavailable) {
        addRow(QStringLiteral("Face index can't be read"));
        menu->addSeparator();
        addManual(record);
    } else if (state.indexedFaceCount != state.faceObservationCount) {
        // With three faces, none indexed reads "Build", two indexed reads "Update", and three
        // indexed goes on to the search items below.
        menu->addAction(faceIndexMenuItem(state.indexedFaceCount == 0 ? QStringLiteral("Build Face Recognition Index")
                                                                       : QStringLiteral("Update Face Recognition Index"),
                                          menu));
        menu->addSeparator();
        addManual(record);
    } else {
        const QString base = state.faceObservationCount == 1 ? QStringLiteral("Search This Face")
                                                             : QStringLiteral("Choose Face to Search");
        // Taken once while the menu is built; a backup that starts while it is open does not grey
        // the items out.
        const bool enabled = !backupOrRestoreRunning();
        for (const auto& [ending, scope] : {std::pair{QStringLiteral(" in Current View…"), FaceRecognitionSearchScope::currentView},
                                            std::pair{QStringLiteral(" in All Photos…"), FaceRecognitionSearchScope::allPhotos}}) {
            // Copies the scope into the closure, because the loop variable refers to a temporary
            // list that is gone when the item is clicked.
            auto* item = new ClosureMenuItem(base + ending, [self, record, scope = scope] {
                if (self)
                    self->m_search.requestFacePicker(record, scope);
            }, menu);
            item->setEnabled(enabled);
            menu->addAction(item);
        }
    }
    return menu->menuAction();
}

QAction* GalleryFaceRecognitionMenu::faceIndexMenuItem(const QString& title, QObject* parent)
{
    QPointer self(this);
    auto* item = new ClosureMenuItem(title, [self] {
        if (self)
            self->buildFaceRecognitionIndexFromMenu();
    }, parent);
    item->setEnabled(!backupOrRestoreRunning());
    return item;
}

void GalleryFaceRecognitionMenu::buildFaceRecognitionIndexFromMenu()
{
    // A running build gets a notice instead of a second start. Both routes are optional: without
    // the first no build is assumed to run, and without the second the command does nothing.
    if (m_routes.faceIndexIsBuilding && m_routes.faceIndexIsBuilding()) {
        showGalleryAlert(m_view.window(), QStringLiteral("Face recognition index is already building"),
                         QStringLiteral("The current build will update face-search availability when it completes."));
        return;
    }
    if (m_routes.startFaceIndexBuild)
        m_routes.startFaceIndexBuild();
}

}  // namespace ovelmere
