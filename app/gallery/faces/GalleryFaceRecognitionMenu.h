#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QAction;
class QMenu;

namespace ovelmere {

struct GalleryActionRoutes;
class GalleryFaceSearch;
class PhotosView;

// The context menu's "Face Recognition" submenu: what the catalogue knows about a photo's faces
// (asked for once per photo, again only after an answer without it), turned into searching the
// face, picking it by hand, or building the face index first. Main thread; the states are read
// from the core without blocking it.
class GalleryFaceRecognitionMenu : public QObject {
    Q_OBJECT
public:
    GalleryFaceRecognitionMenu(PhotosView& view, GalleryFaceSearch& search, const GalleryActionRoutes& routes,
                               QObject* parent = nullptr);

    void setCurationLease(CatalogueCurationLease* lease) { m_lease = lease; }

    // "Face Recognition", or "Face Recognition (n)" from two photos on, with the submenu for the
    // records a command would act on (one, or it holds only "Select one photo").
    QAction* faceRecognitionSubmenuItem(const std::vector<coreapi::ImageRecord>& records, int64_t count, QMenu* parent);
    QAction* faceIndexMenuItem(const QString& title, QObject* parent);
    void buildFaceRecognitionIndexFromMenu();

    void requestFaceRecognitionMenuState(const coreapi::ImageRecord& record);
    QCoro::Task<void> loadFaceRecognitionMenuState(int64_t imageID);
    // A page's states: stored as they come, ids without one asked for again later.
    QCoro::Task<void> loadFaceRecognitionMenuStates(std::vector<int64_t> imageIDs);
    void applyFaceRecognitionMenuStates(const std::vector<coreapi::FaceRecognitionMenuState>& states,
                                        const std::vector<int64_t>& requestedIDs);
    // The face index changed: every known state is forgotten, and answers still on their way are dropped.
    void forgetMenuStates();
    const std::map<int64_t, coreapi::FaceRecognitionMenuState>& menuStates() const { return m_menuStates; }
    const std::set<int64_t>& menuStatesRequested() const { return m_menuStatesRequested; }

private:
    bool backupOrRestoreRunning() const;

    PhotosView& m_view;
    GalleryFaceSearch& m_search;
    const GalleryActionRoutes& m_routes;
    QPointer<CatalogueCurationLease> m_lease{};
    std::map<int64_t, coreapi::FaceRecognitionMenuState> m_menuStates{};
    std::set<int64_t> m_menuStatesRequested{};
    uint64_t m_statesGeneration = 0;
};

}  // namespace ovelmere
