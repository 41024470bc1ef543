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
    if (folder && !hasApplePhotosDownloadOverride(preferences)) {
        std::error_code ignored;  // the copy reports a folder it cannot make
        fs::create_directories(*folder, ignored);
    }
    return folder;
}

}  // namespace

ApplePhotosEditCopyOut::ApplePhotosEditCopyOut(Services services) : m_services(std::move(services))
{
    if (!m_services.externalSourceID)
        m_services.externalSourceID = &coreExternalSourceID;
}

QCoro::Task<std::vector<std::string>> ApplePhotosEditCopyOut::editableFiles(std::vector<coreapi::ImageRecord> records,
                                                                             Failure onFailure)
{
    std::map<std::string, std::string> assetByPath;
    std::vector<coreapi::ImageRecord> libraryRecords;
    for (const coreapi::ImageRecord& record : records) {
        auto asking = m_services.externalSourceID(record.id);
        const std::optional<std::string> asset = co_await std::move(asking);
        if (asset && !asset->empty()) {
            assetByPath[record.filePath] = *asset;
            libraryRecords.push_back(record);
        }
    }
    if (!libraryRecords.empty() && m_services.gate) {
        const bool batch = libraryRecords.size() > 1;
        auto ensuring = m_services.gate->ensureOriginals(libraryRecords, batch);
        if (!co_await std::move(ensuring))
            co_return {};
    }
    const bool organizeByDate = m_services.preferences.boolValue("copyOrganizeByDate");
    std::vector<std::string> files;
    for (const coreapi::ImageRecord& record : records) {
        const auto asset = assetByPath.find(record.filePath);
        if (asset == assetByPath.end()) {
            files.push_back(record.filePath);
            continue;
        }
        if (!isFile(record.filePath))
            continue;  // its original stayed in iCloud
        const std::optional<fs::path> folder = downloadFolder(m_services.preferences);
        if (!folder) {
            if (onFailure)
                onFailure(kNoDownloadFolder);
            continue;
        }
        auto copying = copyOut(record, *folder, organizeByDate, asset->second);
        const CopyStep step = co_await std::move(copying);
        if (!step.failed)
            files.push_back(step.text);
        else if (onFailure)
            onFailure(step.text);
    }
    co_return files;
}

QCoro::Task<ApplePhotosEditCopyOut::CopyStep> ApplePhotosEditCopyOut::copyOut(coreapi::ImageRecord record,
                                                                              fs::path folder, bool organizeByDate,
                                                                              std::string assetUUID)
{
    ++m_copiesInFlight;
    const std::string relative = CopyPlanner::relativePath(record, organizeByDate);
    const size_t slash = relative.rfind('/');
    const std::string subfolder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    // The asset's own original name would come from the Photos framework, which is not available here.
    std::string fileName = slash == std::string::npos ? relative : relative.substr(slash + 1);
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    auto copying = QtConcurrent::run(&blockingCopyQueue(), [source = record.filePath, folder, subfolder, fileName,
                                                            assetUUID] {
        return copyOriginalOut(source, folder, subfolder, fileName, assetUUID);
    });
    const ApplePhotosCopyOutcome outcome = co_await std::move(copying);
    CopyStep step;
    switch (outcome.kind) {
    case ApplePhotosCopyOutcome::Kind::copied:
        if (m_services.importer) {
            auto cataloguing = m_services.importer->catalogue(
                {CopiedPair{.sourcePath = record.filePath, .destinationRelativePath = outcome.displayName}}, folder,
                {record});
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
    --m_copiesInFlight;
    co_return step;
}

}  // namespace ovelmere
