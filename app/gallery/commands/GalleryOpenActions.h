#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "platform/desktop/DesktopApplications.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QAction;
class QMenu;
class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}

struct GalleryActionRoutes;
class PhotosView;

// The short word menus use for a file's kind: a RAW's extension in capitals ("NEF"), "RAW"
// without one, "JPEG", "File", "HEIF", "DNG", "PSD", "TIFF", "PNG".
QString fileKindLabel(coreapi::ImageKind kind, const std::optional<std::string>& fileExtension);

// Opening gallery photos: in the editor, with the default application, with an application
// the freedesktop MIME database offers, with a `.desktop` file the user picks, or shown in the
// file manager. Keeps the RAW+JPEG counterpart of each photo looked up since the last page
// load, which the editor target, the default-editor item and the pair item read without
// waiting. Applications start from an argument vector: a file name never becomes a command.
// Main thread.
class GalleryOpenActions : public QObject {
    Q_OBJECT
public:
    // Whether "Open With" puts a separator before "Other…" when no application is listed: the
    // grid's does not; the detail panel's and the floating viewer's do.
    enum class OtherDivider { whenListed, always };

    // Where the actions show their alerts and panels, and how a photo opens in the editor; both
    // asked at the moment of use.
    struct Host {
        std::function<QWidget*()> window{};
        std::function<void(const coreapi::ImageRecord& record, bool rawJpegPairsAsOne)> openInEditor{};
        // For a window with its own routes: the files to hand out (see GalleryActionRoutes).
        std::function<QCoro::Task<std::vector<std::string>>(std::vector<coreapi::ImageRecord>)> editableFiles{};
        // The separator of this window's "Open With" and pair submenus.
        OtherDivider otherDivider = OtherDivider::always;
    };

    GalleryOpenActions(PhotosView& view, platform::Preferences& preferences, const GalleryActionRoutes& routes,
                       QObject* parent = nullptr);
    // For a window other than the gallery's, with the default routes.
    GalleryOpenActions(Host host, platform::Preferences& preferences, QObject* parent = nullptr);
    ~GalleryOpenActions() override;

    // A counterpart known from elsewhere (a viewer looks its one photo up itself).
    void setCounterpart(const std::string& filePath, coreapi::ImageRecord counterpart);

    // A page load forgets every counterpart.
    void clearCounterparts();
    // Looks each photo's counterpart up once between two page loads, all of them in one read.
    void prefetchCounterparts(const std::vector<coreapi::ImageRecord>& records);
    void prefetchCounterpart(const coreapi::ImageRecord& record) { prefetchCounterparts({record}); }
    QCoro::Task<void> lookUpCounterparts(std::vector<std::string> paths);
    const std::map<std::string, coreapi::ImageRecord>& counterparts() const { return m_counterparts; }

    // A JPEG or HEIF photo whose RAW counterpart is known is edited and opened from the RAW.
    coreapi::ImageRecord editorTarget(const coreapi::ImageRecord& record) const;

    // How the menus name a file: the grid names a RAW by its extension ("Open NEF in …", "Open JPEG /
    // Open NEF"); the floating viewer by its kind ("Open RAW in …", "Open RAW / Open JPEG").
    enum class PairWording { byExtension, byKind };

    // "Open NEF in <application>" from "defaultRawEditor" or "defaultJpegEditor"; none when the
    // preference is empty, names nothing that exists, or names an entry not listed for the file's
    // type. A program chosen with "Other…" declares no types and is offered for any such file.
    QAction* defaultEditorMenuItem(const coreapi::ImageRecord& record, QObject* parent,
                                   PairWording wording = PairWording::byExtension);
    // The applications for the record's extension (the companion last for an image), a
    // separator, "Other…"; the separator as `divider` says, or as the host's menus have it.
    QMenu* openWithMenu(const coreapi::ImageRecord& record, QWidget* parent,
                        std::optional<OtherDivider> divider = std::nullopt);
    // The pair submenu with the two files' own "Open With" submenus, the record's first, each
    // with the host's separator; none without a counterpart.
    QAction* pairOpenMenuItem(const coreapi::ImageRecord& record, QMenu* parent,
                              PairWording wording = PairWording::byExtension);

    void openInEditor(const coreapi::ImageRecord& record);
    void openWithDefaultApplication(const coreapi::ImageRecord& record);
    void open(const coreapi::ImageRecord& record, const platform::DesktopApplication& application);
    void openWithChosenApplication(const coreapi::ImageRecord& record);
    void revealInFileManager(const coreapi::ImageRecord& record);

private:
    // Runs `use` with the file to open, when there is one; otherwise the user has been told why not.
    QCoro::Task<void> withPreparedFile(coreapi::ImageRecord record, std::function<void(std::string file)> use);
    std::optional<std::string> preparedFile(const coreapi::ImageRecord& record);
    std::optional<platform::DesktopApplication> preferredEditor(const coreapi::ImageRecord& target) const;
    QWidget* hostWindow() const;

    Host m_host;
    platform::Preferences& m_preferences;
    std::unique_ptr<GalleryActionRoutes> m_ownRoutes;
    const GalleryActionRoutes& m_routes;
    std::map<std::string, coreapi::ImageRecord> m_counterparts{};
    std::set<std::string> m_lookedUp{};
};

}  // namespace ovelmere
