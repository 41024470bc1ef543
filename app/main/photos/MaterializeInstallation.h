#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/browse/dates/DateCopyActions.h"

class QWidget;

namespace ovelmere {

class BrowseView;
class CloudMaterializeTriggerRegistry;
class MaterializeService;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;
class VolumeStatus;
struct GalleryActionRoutes;

// The application's one materialize service: online-only originals of catalogued photos are
// downloaded back to their paths from the gallery's and Browse's "Materialize…", files on network
// volumes are never probed, healed photos get thumbnails, and both tabs reload after a run that
// healed files.
class MaterializeInstallation : public QObject {
    Q_OBJECT
public:
    struct Needs {
        OperationLogRecorder& operationLog;
        PhotosThumbnailBuilder& thumbnails;
        VolumeStatus& volumes;
        // The process's one book of cloud download requests.
        std::shared_ptr<CloudMaterializeTriggerRegistry> registry;
        std::function<QWidget*()> window{};
    };

    MaterializeInstallation(Needs needs, QObject* parent = nullptr);
    ~MaterializeInstallation() override;

    MaterializeService& service() const { return *m_service; }
    // The process's download requests, shared with the viewers' single-photo downloads.
    CloudMaterializeTriggerRegistry& registry() const { return *m_registry; }
    // The tabs' materialize routes and their reload after a run.
    void fillRoutes(GalleryActionRoutes& routes);
    // The date tree's Materialize: its probe of the selected dates and their download.
    void fillDateActions(DateCopyActions::Services& services);
    void follow(PhotosView& photos, BrowseView& browse);
    // A viewer downloaded one original by itself: the tabs reload as after a run that healed a file.
    void announceDownloadedOriginal();

private:
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_registry;
    VolumeStatus& m_volumes;
    MaterializeService* m_service = nullptr;
};

}  // namespace ovelmere
