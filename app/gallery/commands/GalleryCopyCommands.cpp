#include "app/gallery/commands/GalleryCopyCommands.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <QFile>
#include <QFileDialog>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return extension;
}

bool isJpegOrHeifPath(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "heic" ||
           extension == "heif" || extension == "hif";
}

// Folder and name stem: the files of one photo share it.
std::string photoKey(const std::string& path)
{
    const fs::path file(path);
    return (file.parent_path() / file.stem()).string();
}

std::optional<fs::path> fromDialog(const QString& chosen)
{
    if (chosen.isEmpty())
        return std::nullopt;
    return fs::path(QFile::encodeName(chosen).toStdString());
}

}  // namespace

GalleryResizedSettings resizedPresetSettings(GalleryResizedPreset preset)
{
    const int edge = preset == GalleryResizedPreset::small ? 1000 : 2000;
    return GalleryResizedSettings{.targetLongEdge = edge,
                              .format = GalleryResizedSettings::Format::jpeg,
                              .quality = 1.0,
                              .convertToSRGB = true,
                              .stripGPS = false,
                              .derivativeSuffix = std::to_string(edge),
                              .stripAllMetadata = false};
}

bool isJpegOrHeifKind(const std::string& extension)
{
    const coreapi::ImageKind kind = coreapi::classifyImageKind(extension);
    return kind == coreapi::ImageKind::jpeg || kind == coreapi::ImageKind::heif;
}

std::vector<CopySelectionResolver::PairRecord> pairRecords(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<CopySelectionResolver::PairRecord> pairs;
    pairs.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        pairs.push_back({.id = record.id, .filePath = record.filePath, .fileName = record.fileName});
    return pairs;
}

GalleryCopyResolution resolvedCopyTargets(const std::vector<coreapi::ImageRecord>& selected,
                                          const GalleryCommandTargets& targets,
                                          const std::optional<std::vector<coreapi::ImageRecord>>& fetched,
                                          bool wholeStacks, bool jpegOnly)
{
    if (selected.empty())
        return {};
    const std::vector<int64_t> ids = idsOf(selected);
    const std::vector<coreapi::ImageRecord>& read = fetched ? *fetched : selected;
    const CopySelectionResolver::Resolved resolved = CopySelectionResolver::resolve(
        {.selectedIDs = ids,
         .stackRepresentatives = targets.stackIDs,
         .stackMembers = targets.stackMembers,
         .partnerIDs = targets.pairExpanded.value_or(std::vector<int64_t>{}),
         .selectedRecords = pairRecords(selected),
         .partnerRecords = pairRecords(read)},
        {.includePartners = targets.pairs, .jpegOnly = jpegOnly}, isJpegOrHeifKind);
    const CopySelectionResolver::CopyIDs chosen = CopySelectionResolver::copyIDs(
        resolved,
        wholeStacks ? CopySelectionResolver::StackScope::wholeStacks : CopySelectionResolver::StackScope::topPhotosOnly,
        jpegOnly);
    GalleryCopyResolution resolution{.rawOnlySkipped = static_cast<int>(chosen.skippedForJpegOnly)};
    const std::set<int64_t> taken(chosen.ids.begin(), chosen.ids.end());
    if (taken.empty())
        return resolution;
    if (taken == std::set<int64_t>(ids.begin(), ids.end())) {
        resolution.records = selected;
        return resolution;
    }
    for (const std::vector<coreapi::ImageRecord>* source : {&read, &selected}) {
        for (const coreapi::ImageRecord& record : *source)
            if (taken.contains(record.id))
                resolution.records.push_back(record);
        if (!resolution.records.empty())
            break;
    }
    return resolution;
}

std::function<bool()> organizeByDateReader(platform::Preferences& preferences)
{
    return [settings = &preferences] { return settings->boolValue("copyOrganizeByDate"); };
}

std::function<bool()> copyAndImportMayStart(QPointer<CatalogueCurationLease> lease)
{
    return [lease] {
        return !lease ||
               lease->claim(QStringLiteral("Your Copy and Import was not started, so nothing was copied.")).has_value();
    };
}

std::vector<coreapi::ImageRecord> reduceToOneFilePerPhoto(std::vector<coreapi::ImageRecord> records,
                                                          const std::set<std::string>& selectedPaths)
{
    std::map<std::string, size_t> chosen;  // photo key → index of the file kept
    auto rank = [&selectedPaths](const coreapi::ImageRecord& record) {
        return selectedPaths.contains(record.filePath) ? 0 : isJpegOrHeifPath(record.filePath) ? 1 : 2;
    };
    for (size_t index = 0; index < records.size(); ++index) {
        const auto [at, inserted] = chosen.emplace(photoKey(records[index].filePath), index);
        if (!inserted && rank(records[index]) < rank(records[at->second]))
            at->second = index;
    }
    std::vector<coreapi::ImageRecord> kept;
    for (size_t index = 0; index < records.size(); ++index)
        if (chosen.at(photoKey(records[index].filePath)) == index)
            kept.push_back(std::move(records[index]));
    return kept;
}

GalleryCopyCommands::GalleryCopyCommands(PhotosView& view, platform::Preferences& preferences,
                                         const GalleryActionRoutes& routes, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_preferences(preferences)
    , m_routes(routes)
{
}

bool GalleryCopyCommands::backupOrRestoreRunning() const
{
    return (m_view.hooks().backupOrRestoreRunning && m_view.hooks().backupOrRestoreRunning()) ||
           (m_lease && m_lease->backupOrRestoreRunning());
}

bool GalleryCopyCommands::selectionIsEmpty() const
{
    return m_view.selection().empty() && m_view.selectionState().offPageSelectionIDs.empty();
}

void GalleryCopyCommands::setPreparing(bool preparing)
{
    if (m_isPreparing == preparing)
        return;
    m_isPreparing = preparing;
    emit preparingChanged(preparing);
}

std::optional<fs::path> GalleryCopyCommands::chooseFolder(const QString& message, const QString& prompt)
{
    const std::optional<fs::path> start = m_routes.defaultDestination ? m_routes.defaultDestination() : std::nullopt;
    if (m_routes.chooseFolder)
        return m_routes.chooseFolder(m_view.window(), message, prompt, start);
    return fromDialog(QFileDialog::getExistingDirectory(
        m_view.window(), message, start ? QFile::decodeName(QByteArray::fromStdString(start->string())) : QString()));
}

QCoro::Task<GalleryCopyResolution> GalleryCopyCommands::selectionTargets(bool wholeStacks, bool jpegOnly)
{
    QPointer<PhotosView> view(&m_view);
    GallerySelectionCommands* commands = m_view.commands();
    if (!commands)
        co_return {};
    auto resolving = commands->resolvedSelectedRecords();
    const std::vector<coreapi::ImageRecord> records = co_await resolving;
    if (!view || records.empty() || !view->commands())
        co_return {};
    std::vector<int64_t> ids;
    std::unordered_set<int64_t> held;
    for (const coreapi::ImageRecord& record : records) {
        ids.push_back(record.id);
        held.insert(record.id);
    }
    auto widening = view->commands()->commandTargets(ids, true, wholeStacks);
    const GalleryCommandTargets targets = co_await widening;
    if (!view || !view->commands())
        co_return {};
    // Photos that stand for no others are already in hand: a large selection is not read twice.
    const bool same = targets.expanded.size() == held.size() &&
                      std::all_of(targets.expanded.begin(), targets.expanded.end(),
                                  [&](int64_t id) { return held.contains(id); });
    std::optional<std::vector<coreapi::ImageRecord>> fetched;
    if (!same) {
        auto reading = imageRecords(targets.expanded, kCoreIdChunk, false, view->commands()->chunkObserver());
        fetched = co_await reading;
        if (!view)
            co_return {};
    }
    co_return resolvedCopyTargets(records, targets, fetched, wholeStacks, jpegOnly);
}

void GalleryCopyCommands::startCopyCommand(bool withDuplicates, bool copyAndImport, bool toDefaultDestination,
                                           bool wholeStacks, bool jpegOnly)
{
    if (selectionIsEmpty())
        return;
    std::optional<fs::path> destination;
    if (toDefaultDestination)
        destination = m_routes.defaultDestination ? m_routes.defaultDestination() : std::nullopt;
    else
        destination = chooseFolder(QStringLiteral("Select a destination folder to copy photos to"),
                                   QStringLiteral("Copy Here"));
    if (!destination)
        return;
    copySelection(*destination, wholeStacks, jpegOnly, withDuplicates, copyAndImport);
}

QCoro::Task<void> GalleryCopyCommands::copySelection(fs::path destination, bool wholeStacks, bool jpegOnly,
                                                     bool withDuplicates, bool copyAndImport)
{
    QPointer self(this);
    setPreparing(true);
    auto resolving = selectionTargets(wholeStacks, jpegOnly);
    GalleryCopyResolution resolution = co_await resolving;
    if (!self)
        co_return;
    GalleryCopyRequest request{.records = std::move(resolution.records),
                               .destination = std::move(destination),
                               .withDuplicates = withDuplicates,
                               .copyAndImport = copyAndImport,
                               .organizeByDate = organizeByDateReader(m_preferences),
                               .rawOnlySkipped = resolution.rawOnlySkipped};
    if (copyAndImport && m_lease)
        request.mayStart = copyAndImportMayStart(m_lease);
    // The download questions and the plan still belong to preparing; the copy run clears it as it starts.
    if (m_routes.copy) {
        auto copying = m_routes.copy(std::move(request));
        co_await copying;
    }
    if (self)
        setPreparing(false);
}

void GalleryCopyCommands::toggleJpegOnly(bool shown)
{
    m_preferences.setBool("copyJpegHalvesOnly", !shown);
}

void GalleryCopyCommands::startZipCommand(bool wholeStacks, bool jpegOnly)
{
    // Without the ZIP service's panel there is no service to write the archive either.
    if (selectionIsEmpty() || !m_routes.chooseArchive)
        return;
    const std::optional<fs::path> archive =
        m_routes.chooseArchive(m_view.window(), QStringLiteral("Ovelmere Export.zip"));
    if (!archive)
        return;
    zipSelection(*archive, wholeStacks, jpegOnly);
}

QCoro::Task<void> GalleryCopyCommands::zipSelection(fs::path archive, bool wholeStacks, bool jpegOnly)
{
    QPointer self(this);
    auto resolving = selectionTargets(wholeStacks, jpegOnly);
    GalleryCopyResolution resolution = co_await resolving;
    if (!self)
        co_return;
    if (m_routes.zip) {
        auto zipping = m_routes.zip(std::move(resolution.records), std::move(archive),
                                    organizeByDateReader(m_preferences), resolution.rawOnlySkipped);
        co_await zipping;
    }
}

void GalleryCopyCommands::startResizedPresetCommand(GalleryResizedPreset preset)
{
    if (selectionIsEmpty())
        return;
    const std::optional<fs::path> destination =
        chooseFolder(QStringLiteral("Select a destination folder for the resized copies"), QStringLiteral("Export Here"));
    if (!destination)
        return;
    runResizedPreset(preset, *destination);
}

QCoro::Task<void> GalleryCopyCommands::runResizedPreset(GalleryResizedPreset preset, fs::path destination)
{
    QPointer self(this);
    auto reading = resizedExportRecords();
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    if (records.empty()) {
        presentNoStillPhotosAlert();
        co_return;
    }
    auto exporting = exportResized(std::move(records), resizedPresetSettings(preset), std::move(destination));
    co_await exporting;
}

void GalleryCopyCommands::startResizedCustomCommand()
{
    if (selectionIsEmpty())
        return;
    runResizedCustom();
}

QCoro::Task<void> GalleryCopyCommands::runResizedCustom()
{
    QPointer self(this);
    auto reading = resizedExportRecords();
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    if (records.empty())
        presentNoStillPhotosAlert();
    else if (m_routes.presentResizedCustomSheet)
        m_routes.presentResizedCustomSheet(std::move(records));
}

QCoro::Task<std::vector<coreapi::ImageRecord>> GalleryCopyCommands::resizedExportRecords()
{
    QPointer<PhotosView> view(&m_view);
    if (!m_view.commands())
        co_return {};
    auto resolving = m_view.commands()->resolvedSelectedRecords();
    std::vector<coreapi::ImageRecord> records = co_await resolving;
    if (!view || !view->commands())
        co_return {};
    if (!m_preferences.boolValue("resizedExportVisibleOnly")) {
        std::vector<int64_t> ids;
        std::set<std::string> selectedPaths;
        for (const coreapi::ImageRecord& record : records) {
            ids.push_back(record.id);
            selectedPaths.insert(record.filePath);
        }
        auto widening = view->commands()->commandTargetIDs(std::move(ids), false, true);
        std::vector<int64_t> targets = co_await widening;
        if (!view)
            co_return {};
        auto reading = imageRecords(std::move(targets), kCoreIdChunk, false);
        records = reduceToOneFilePerPhoto(co_await reading, selectedPaths);
    }
    std::erase_if(records, [](const coreapi::ImageRecord& record) { return isGalleryVideoPath(record.filePath); });
    co_return records;
}

QCoro::Task<void> GalleryCopyCommands::exportResized(std::vector<coreapi::ImageRecord> records, GalleryResizedSettings settings,
                                                     fs::path destination)
{
    if (!m_routes.resized)
        co_return;
    auto exporting = m_routes.resized(std::move(records), std::move(settings), std::move(destination));
    co_await exporting;
}

void GalleryCopyCommands::presentNoStillPhotosAlert()
{
    showGalleryAlert(m_view.window(), QStringLiteral("No Still Photos to Export"),
                     QStringLiteral("Copy Resized exports still photos only — video files are not resized."));
}

void GalleryCopyCommands::startSelectionCulling()
{
    if (selectionIsEmpty() || cullingIsAnalyzing() || thumbnailsAreBuilding() || backupOrRestoreRunning())
        return;
    cullSelection();
}

QCoro::Task<void> GalleryCopyCommands::cullSelection()
{
    QPointer self(this);
    auto resolving = selectionTargets(true, false);
    const GalleryCopyResolution targets = co_await resolving;
    if (!self || targets.records.empty())
        co_return;
    if (m_routes.promptForMissingAccess) {
        std::vector<std::string> paths;
        for (const coreapi::ImageRecord& record : targets.records)
            paths.push_back(record.filePath);
        auto asking = m_routes.promptForMissingAccess(std::move(paths));
        co_await asking;
        if (!self)
            co_return;
    }
    const std::optional<GallerySelectionScope> scope = analysisScopeForSelection(idsOf(targets.records));
    if (scope && m_routes.startCulling)
        m_routes.startCulling(*scope);
}

void GalleryCopyCommands::detectFilmNegativesInSelectionFromMenu()
{
    if (selectionIsEmpty() || negativeDetectionIsRunning() || cullingIsAnalyzing() || thumbnailsAreBuilding() ||
        backupOrRestoreRunning())
        return;
    checkSelectionForNegatives();
}

QCoro::Task<void> GalleryCopyCommands::checkSelectionForNegatives()
{
    QPointer self(this);
    auto resolving = selectionTargets(true, false);
    const GalleryCopyResolution targets = co_await resolving;
    if (!self || targets.records.empty())
        co_return;
    const std::optional<GallerySelectionScope> scope = analysisScopeForSelection(idsOf(targets.records));
    if (scope && m_routes.startNegativeDetection)
        m_routes.startNegativeDetection(*scope);
}

}  // namespace ovelmere
