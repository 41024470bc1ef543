#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QAction;
class QMenu;
class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}

class GalleryCopyCommands;
class CatalogueCurationLease;
class GalleryFaceRecognitionMenu;
class GalleryFaceSearch;
class GalleryMaterialize;
class GalleryOpenActions;
class PhotosView;

// What the gallery's context menu starts: opening photos, the copy, ZIP and resized-copy
// commands, the culling and film-negative checks, and face search, with the routes to the
// services that do the work. Owned by the tab. Main thread.
class GalleryActions : public QObject {
    Q_OBJECT
public:
    GalleryActions(PhotosView& view, platform::Preferences& preferences, QObject* parent = nullptr);
    ~GalleryActions() override;

    void setRoutes(GalleryActionRoutes routes) { m_routes = std::move(routes); }
    GalleryActionRoutes& routes() { return m_routes; }
    void setCurationLease(CatalogueCurationLease* lease);
    platform::Preferences& preferences() const { return m_preferences; }

    GalleryOpenActions& opening() const { return *m_open; }
    GalleryCopyCommands& copies() const { return *m_copies; }
    GalleryFaceSearch& faces() const { return *m_faces; }
    GalleryFaceRecognitionMenu& faceMenu() const { return *m_faceMenu; }
    GalleryMaterialize& materializing() const { return *m_materialize; }

    // The counts of the Photos tab's selection commands.
    std::optional<int64_t> copyAllCount() const;
    int64_t resizedCount() const;
    GallerySelectionMenuState selectionMenuState() const;

    // "Expand Stack" or "Collapse Stack" for a photo of a similar-photo stack; none otherwise.
    QAction* stackMenuItem(const coreapi::ImageRecord& record, QObject* parent);
    // The grid's context menu for the display record at `index`; none outside them. A right
    // click outside the selection makes the photo the selection.
    QMenu* galleryContextMenu(int index, QWidget* parent);

    bool backupOrRestoreRunning() const;
    // The face index changed: the face-recognition states of the page's photos are asked for again.
    void faceRecognitionIndexDidChange();
    // The find query's keywords ("keyword_has"), trimmed, each once.
    std::vector<std::string> queryKeywords() const;

private:
    // After a new page is written: the RAW partners of its JPEG and HEIF photos and the
    // face-recognition states of its photos are looked up, for the menus to read without waiting.
    // States known from earlier pages are forgotten and the request still running is dropped.
    void prefetchForPage();
    // Forgets every face-recognition state and asks for those of the page's photos.
    void reloadFaceRecognitionMenuStates();

    PhotosView& m_view;
    platform::Preferences& m_preferences;
    GalleryActionRoutes m_routes{};
    CatalogueCurationLease* m_lease = nullptr;
    GalleryOpenActions* m_open = nullptr;
    GalleryCopyCommands* m_copies = nullptr;
    GalleryFaceSearch* m_faces = nullptr;
    GalleryFaceRecognitionMenu* m_faceMenu = nullptr;
    GalleryMaterialize* m_materialize = nullptr;
};

}  // namespace ovelmere
