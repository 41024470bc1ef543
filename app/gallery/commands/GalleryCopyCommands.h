#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/export/CopySelectionResolver.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

class PhotosView;

enum class GalleryResizedPreset { small, medium };

// The preset's settings: Small 1000 px, Medium 2000 px, sRGB JPEG at full quality, the long edge
// as the name suffix.
GalleryResizedSettings resizedPresetSettings(GalleryResizedPreset preset);

// The records a copy takes, and how many photos "JPEG only" left out for having no JPEG or HEIF file.
struct GalleryCopyResolution {
    std::vector<coreapi::ImageRecord> records{};
    int rawOnlySkipped = 0;
};
// Whether a lower-case extension without its dot is a JPEG or HEIF file, as the core classifies it.
bool isJpegOrHeifKind(const std::string& extension);
// The copy resolver's view of catalogue records: id, path and file name.
std::vector<CopySelectionResolver::PairRecord> pairRecords(const std::vector<coreapi::ImageRecord>& records);
// The records a gallery copy or ZIP takes, through the copy resolver: the selected records'
// widening (`targets`), the records read for it (none when the widening added nothing), whole
// stacks or the photos on top, and "JPEG only" (a photo whose files include no JPEG or HEIF file
// is left out and counted). Records keep their order.
GalleryCopyResolution resolvedCopyTargets(const std::vector<coreapi::ImageRecord>& selected,
                                          const GalleryCommandTargets& targets,
                                          const std::optional<std::vector<coreapi::ImageRecord>>& fetched,
                                          bool wholeStacks, bool jpegOnly);
// "copyOrganizeByDate" as a copy or ZIP reads it: when it is planned, after the download questions.
std::function<bool()> organizeByDateReader(platform::Preferences& preferences);
// Copy and Import's start test: a claim of the curation lease, released at once, since it only
// tests that no backup or restore runs (the copy run claims again and holds it); a refusal tells
// the user that nothing was copied.
std::function<bool()> copyAndImportMayStart(QPointer<CatalogueCurationLease> lease);
// One file per photo: of the files of one folder and name stem, the one the user selected, else
// the JPEG or HEIF file, else the first. Order kept.
std::vector<coreapi::ImageRecord> reduceToOneFilePerPhoto(std::vector<coreapi::ImageRecord> records,
                                                          const std::set<std::string>& selectedPaths);

// The gallery's copy, ZIP and resized-copy commands and the culling and film-negative checks of
// the selection. An entry applies its silent guards and asks for a destination on the click,
// then starts its run without waiting; a run resolves the selection (RAW+JPEG partners, stack
// members when asked) and hands the records to the route the application installed. Main thread.
class GalleryCopyCommands : public QObject {
    Q_OBJECT
public:
    GalleryCopyCommands(PhotosView& view, platform::Preferences& preferences, const GalleryActionRoutes& routes,
                        QObject* parent = nullptr);

    void setCurationLease(CatalogueCurationLease* lease) { m_lease = lease; }

    void startCopyCommand(bool withDuplicates, bool copyAndImport, bool toDefaultDestination, bool wholeStacks,
                          bool jpegOnly);
    QCoro::Task<void> copySelection(std::filesystem::path destination, bool wholeStacks, bool jpegOnly,
                                    bool withDuplicates, bool copyAndImport);
    // The "JPEG only" item: the preference becomes the opposite of what the item showed.
    void toggleJpegOnly(bool shown);

    void startZipCommand(bool wholeStacks, bool jpegOnly);
    QCoro::Task<void> zipSelection(std::filesystem::path archive, bool wholeStacks, bool jpegOnly);

    void startResizedPresetCommand(GalleryResizedPreset preset);
    void startResizedCustomCommand();
    QCoro::Task<void> runResizedPreset(GalleryResizedPreset preset, std::filesystem::path destination);
    QCoro::Task<void> runResizedCustom();
    QCoro::Task<std::vector<coreapi::ImageRecord>> resizedExportRecords();
    QCoro::Task<void> exportResized(std::vector<coreapi::ImageRecord> records, GalleryResizedSettings settings,
                                    std::filesystem::path destination);

    void startSelectionCulling();
    QCoro::Task<void> cullSelection();
    void detectFilmNegativesInSelectionFromMenu();
    QCoro::Task<void> checkSelectionForNegatives();

    bool isPreparing() const { return m_isPreparing; }
    // Guards the menus and the entries read.
    bool backupOrRestoreRunning() const;
    bool cullingIsAnalyzing() const { return ask(m_routes.cullingIsAnalyzing); }
    bool negativeDetectionIsRunning() const { return ask(m_routes.negativeDetectionIsRunning); }
    bool negativesWaitForUserFaceIndexBuild() const { return ask(m_routes.negativesWaitForUserFaceIndexBuild); }
    bool thumbnailsAreBuilding() const { return ask(m_routes.thumbnailsAreBuilding); }

signals:
    void preparingChanged(bool preparing);

private:
    static bool ask(const std::function<bool()>& test) { return test && test(); }
    bool selectionIsEmpty() const;
    std::optional<std::filesystem::path> chooseFolder(const QString& message, const QString& prompt);
    // The records of the selection a copy or ZIP takes: with its partners and, when asked, the
    // members of collapsed stacks; with "JPEG only" the photos left out are counted.
    QCoro::Task<GalleryCopyResolution> selectionTargets(bool wholeStacks, bool jpegOnly);
    void setPreparing(bool preparing);
    void presentNoStillPhotosAlert();

    PhotosView& m_view;
    platform::Preferences& m_preferences;
    const GalleryActionRoutes& m_routes;
    QPointer<CatalogueCurationLease> m_lease{};
    bool m_isPreparing = false;
};

}  // namespace ovelmere
