#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

// The settings of one resized export, as the gallery's presets and the custom sheet give them.
struct GalleryResizedSettings {
    enum class Format { jpeg, tiff, dng };
    int targetLongEdge = 0;
    Format format = Format::jpeg;
    double quality = 1.0;
    bool convertToSRGB = true;
    bool stripGPS = false;
    std::string derivativeSuffix{};
    bool stripAllMetadata = false;
    bool operator==(const GalleryResizedSettings&) const = default;
};

// One copy the gallery hands over, with its records already resolved.
struct GalleryCopyRequest {
    std::vector<coreapi::ImageRecord> records{};
    std::filesystem::path destination{};
    bool withDuplicates = false;
    bool copyAndImport = false;
    // "copyOrganizeByDate", read when the copy is planned, after the download questions; none reads false.
    std::function<bool()> organizeByDate{};
    int rawOnlySkipped = 0;  // photos left out by "JPEG only" for having no JPEG or HEIF file
    // Copy and Import's test that no backup or restore runs, made after the plan and the skip note:
    // false ends the command with nothing copied (the lease has told the user). None lets it start.
    std::function<bool()> mayStart{};
};

// The selection scope of an analysis pass: kind "selection", the ids' text and the ids.
struct GallerySelectionScope {
    std::string kind = "selection";
    std::string text{};
    std::vector<int64_t> ids{};
};

// The services the gallery's actions hand their work to. The application fills them; any may be
// empty, and the action then does the least its absence allows (a busy test answers false, a
// missing writer writes nothing, a missing folder chooser uses the standard file dialog, a
// missing archive chooser zips nothing).
struct GalleryActionRoutes {
    // Destinations. `start` is the folder the chooser opens in; none when the user cancels.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, QString message, QString prompt,
                                                       std::optional<std::filesystem::path> start)>
        chooseFolder{};
    // The ZIP service's archive panel, which notes whether the chosen file was there so that a
    // confirmed replace goes through; none when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, QString suggestedName)> chooseArchive{};
    // The remembered default copy destination; none when unset.
    std::function<std::optional<std::filesystem::path>()> defaultDestination{};
    // That folder as shown to the user, read without touching the disk; empty when unset.
    std::function<QString()> defaultDestinationDisplayPath{};
    // Whether "Open in Vantelle" applies to a photo, and handing it over (a local copy first).
    std::function<bool(const coreapi::ImageRecord&)> offersCompanion{};
    std::function<void(const coreapi::ImageRecord&)> openInCompanion{};
    // A `.desktop` file chosen for "Open With" → "Other…"; none when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseApplication{};

    // Writers. Each returns when its work is handed over or done.
    std::function<QCoro::Task<void>(GalleryCopyRequest)> copy{};
    // A copy is gathering its photos (the copy service's "Preparing copy…" strip shows meanwhile).
    std::function<void(bool preparing)> copyPreparing{};
    // `organizeByDate` is read after the download questions; `rawOnlySkipped`: photos "JPEG only"
    // left out for having no JPEG or HEIF file.
    std::function<QCoro::Task<void>(std::vector<coreapi::ImageRecord>, std::filesystem::path archive,
                                    std::function<bool()> organizeByDate, int rawOnlySkipped)>
        zip{};
    std::function<QCoro::Task<void>(std::vector<coreapi::ImageRecord>, GalleryResizedSettings, std::filesystem::path)>
        resized{};
    // The custom resized-export sheet for these records; it calls back with its settings.
    std::function<void(std::vector<coreapi::ImageRecord>)> presentResizedCustomSheet{};

    // Analysis passes over a selection.
    std::function<void(GallerySelectionScope)> startCulling{};
    std::function<void(GallerySelectionScope)> startNegativeDetection{};
    // Folder access for the files a pass will read; returns when every folder was asked about.
    std::function<QCoro::Task<void>(std::vector<std::string> paths)> promptForMissingAccess{};
    std::function<bool()> cullingIsAnalyzing{};
    std::function<bool()> negativeDetectionIsRunning{};
    std::function<bool()> negativesWaitForUserFaceIndexBuild{};
    std::function<bool()> thumbnailsAreBuilding{};

    // Collections and keywords of one photo or of the selection.
    std::function<void(std::vector<int64_t> ids, bool showRawJpegPairsAsOne)> presentCollectionSheet{};
    std::function<void(std::vector<int64_t> ids)> presentKeywordRemoveSheet{};
    std::function<QCoro::Task<void>(std::vector<int64_t> ids, std::vector<std::string> labels)> removeKeywords{};
    std::function<QCoro::Task<void>(std::vector<int64_t> ids, std::vector<std::string> labels, bool collapse)>
        removeFromCollections{};

    // The look-alike search's state for "Find Photos Like This One".
    std::function<FindLikeThisOneContext()> findLikeThisOneContext{};

    // Downloads of online-only originals: the run (it shows its own progress, refusal and
    // results), how many of the records a run would download, whether any of the first `limit`
    // ids would be downloaded, and whether one file's original lives online only.
    std::function<QCoro::Task<void>(std::vector<coreapi::ImageRecord>)> materialize{};
    std::function<QCoro::Task<int64_t>(std::vector<coreapi::ImageRecord>)> materializableCount{};
    std::function<QCoro::Task<bool>(std::vector<int64_t> ids, int64_t limit)> hasMaterializable{};
    std::function<bool(const std::string& path)> needsMaterialize{};

    // The files to hand to another application or the file manager, one per record that can be
    // opened (a copy for a photo of an Apple Photos library); it tells the user about each one
    // left out. None: the records' own files.
    std::function<QCoro::Task<std::vector<std::string>>(std::vector<coreapi::ImageRecord>)> editableFiles{};

    // The face index: whether a build runs, and starting one the user asked for.
    std::function<bool()> faceIndexIsBuilding{};
    std::function<void()> startFaceIndexBuild{};
};

}  // namespace ovelmere
