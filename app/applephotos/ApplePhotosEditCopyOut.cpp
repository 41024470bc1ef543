/*
 * Turns image records into paths of files that can be edited: ordinary records keep their own
 * path, and those with an external source ID are replaced by a copy in the download folder.
 * editableFiles first finds the library records, has the gate fetch their originals and then runs
 * copyOut for one record at a time. The file work happens on the blocking copy queue, and new
 * copies are handed to the importer. Coroutines hold the shared State, not the object, and give up
 * when ownerGone is set.
 */
#include "app/applephotos/ApplePhotosEditCopyOut.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/applephotos/ApplePhotosCopyOut.h"
#include "app/applephotos/ApplePhotosDownloadFolder.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyPlanner.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

QCoro::Task<std::optional<std::string>> coreExternalSourceID(int64_t imageID)
{
    co_return co_await coreapi::getExternalSourceId(imageID);
}

// Follows links and accepts anything that exists and is not a directory.
bool isFile(const std::string& path)
{
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode);
}

// The folder for one copy, made when it is the default one; none when there is no download folder.
std::optional<fs::path> downloadFolder(platform::Preferences& preferences)
{
    // A chosen folder that no longer resolves is forgotten here and the default one used.
    std::optional<fs::path> folder = applePhotosDownloadFolder(preferences);
    // Must come after the lookup above, which can drop a dead bookmark. Asked earlier, this could
    // still report a chosen folder, and the default one would not be made here.
    if (folder && !hasApplePhotosDownloadOverride(preferences)) {
        std::error_code ignored;  // the copy reports a folder it cannot make
        fs::create_directories(*folder, ignored);
    }
    return folder;
}

}  // namespace

ApplePhotosEditCopyOut::ApplePhotosEditCopyOut(Services services)
    : m_state(std::make_shared<State>(State{.services = std::move(services)}))
{
    // A caller may supply its own lookup; the core one is filled in only when none was given.
    if (!m_state->services.externalSourceID)
        m_state->services.externalSourceID = &coreExternalSourceID;
}

ApplePhotosEditCopyOut::~ApplePhotosEditCopyOut()
{
    // Running coroutines keep the State alive and see this flag after their next await. A copy
    // already on the queue is not cancelled.
    m_state->ownerGone = true;
}

// The records are taken by value because the coroutine outlives the caller's expression. The
// result follows the order of the records but can be shorter, as each failed copy is left out and
// reported through onFailure.
QCoro::Task<std::vector<std::string>> ApplePhotosEditCopyOut::editableFiles(std::vector<coreapi::ImageRecord> records,
                                                                             Failure onFailure)
{
    const std::shared_ptr<State> state = m_state;  // `this` may be gone after any await
    Services& services = state->services;
    std::map<std::string, std::string> assetByPath;
    std::vector<coreapi::ImageRecord> libraryRecords;
    for (const coreapi::ImageRecord& record : records) {
        auto asking = services.externalSourceID(record.id);
        const std::optional<std::string> asset = co_await std::move(asking);
        if (state->ownerGone)
            co_return {};
        if (asset && !asset->empty()) {
            assetByPath[record.filePath] = *asset;
            libraryRecords.push_back(record);
        }
    }
    // The originals are requested in one go before any copying. A refusal ends the whole call with
    // an empty list, ordinary files included.
    if (!libraryRecords.empty() && services.gate) {
        const bool batch = libraryRecords.size() > 1;
        auto ensuring = services.gate->ensureOriginals(libraryRecords, batch);
        const bool ensured = co_await std::move(ensuring);
        if (!ensured || state->ownerGone)
            co_return {};
    }
    // Read once, so all copies of this call use the same layout.
    const bool organizeByDate = services.preferences.boolValue("copyOrganizeByDate");
    std::vector<std::string> files;
    for (const coreapi::ImageRecord& record : records) {
        const auto asset = assetByPath.find(record.filePath);
        if (asset == assetByPath.end()) {
            files.push_back(record.filePath);
            continue;
        }
        if (!isFile(record.filePath))
            continue;  // its original stayed in iCloud
        // Looked up per record: if the chosen folder stops resolving midway, the remaining copies
        // go to the default one.
        const std::optional<fs::path> folder = downloadFolder(services.preferences);
        if (!folder) {
            if (onFailure)
                onFailure(kNoDownloadFolder);
            continue;
        }
        auto copying = copyOut(state, record, *folder, organizeByDate, asset->second);
        // Waiting for each copy lets the next one see it in the folder. Two assets that are both
        // named "a.jpg" in one subfolder can thus become "a.jpg" and "01_version_a.jpg".
        const CopyStep step = co_await std::move(copying);
        if (state->ownerGone)
            co_return {};
        if (!step.failed)
            files.push_back(step.text);
        else if (onFailure)
            onFailure(step.text);
    }
    co_return files;
}

// Parameters are taken by value so that the coroutine owns them across its awaits. The text of the
// returned step is a path on success and the user's message when failed is set.
QCoro::Task<ApplePhotosEditCopyOut::CopyStep> ApplePhotosEditCopyOut::copyOut(std::shared_ptr<State> state,
                                                                              coreapi::ImageRecord record,
                                                                              fs::path folder, bool organizeByDate,
                                                                              std::string assetUUID)
{
    ++state->copiesInFlight;
    const std::string relative = CopyPlanner::relativePath(record, organizeByDate);
    // Splits at the last slash: "2024/05/a.jpg" gives subfolder "2024/05" and name "a.jpg".
    // Without a slash the subfolder is empty and the copy goes directly into the folder.
    const size_t slash = relative.rfind('/');
    const std::string subfolder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    // The asset's own original name would come from the Photos framework, which is not available here.
    std::string fileName = slash == std::string::npos ? relative : relative.substr(slash + 1);
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    // The job captures copies of its values, as it runs on another thread and must not depend on
    // this object.
    auto copying = QtConcurrent::run(&blockingCopyQueue(), [source = record.filePath, folder, subfolder, fileName,
                                                            assetUUID] {
        return copyOriginalOut(source, folder, subfolder, fileName, assetUUID);
    });
    const ApplePhotosCopyOutcome outcome = co_await std::move(copying);
    CopyStep step;
    switch (outcome.kind) {
    case ApplePhotosCopyOutcome::Kind::copied:
        // Only a new copy is catalogued; a reused one skips this step. If the owner went away
        // during the copy, the file stays on disk uncatalogued.
        if (state->services.importer && !state->ownerGone) {
            auto cataloguing = state->services.importer->catalogue(
                {CopiedPair{.sourcePath = record.filePath, .destinationRelativePath = outcome.displayName}}, folder,
                {record});
            // Awaited before the path is returned, so the importer has finished with the copy by
            // the time the caller gets it.
            co_await std::move(cataloguing);
        }
        step.text = outcome.path.string();
        break;
    case ApplePhotosCopyOutcome::Kind::reused:
        step.text = outcome.path.string();
        break;
    case ApplePhotosCopyOutcome::Kind::failure:
        step = {.text = outcome.message, .failed = true};
        break;
    }
    --state->copiesInFlight;
    co_return step;
}

}  // namespace ovelmere
