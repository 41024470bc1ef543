/*
 * Checks that a returning photo is still the file a saved scan recorded, and reads its capture
 * details between two looks at it. The ticket's source key is matched against the scan header
 * first, then returningPhotoSource supplies the first look, whose facts go to the metadata worker
 * as the attributes it must find. The second look repeats the same checks after the read. Both
 * looks are handed back uncompared, so a change between them is for the receiver to judge.
 */
#include "app/thumbnails/returning/ReturningPhotoRead.h"

#include <sys/vfs.h>

#include <nlohmann/json.hpp>

#include "app/savedscan/ScanDriveIdentity.h"
#include "app/scan/reading/PhotoLabelValues.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

// The scan root and the identity the saved scan recorded for it; nothing unless the key is a
// JSON array of exactly two strings.
std::optional<std::pair<std::string, std::string>> decodeSourceKey(const std::string& sourceKey)
{
    // The last argument turns parse exceptions off, so malformed text gives a discarded value that
    // fails the array test. For example, ["/mnt/a","id1"] gives root /mnt/a and identity id1,
    // while ["/mnt/a"] gives nothing.
    const nlohmann::json key = nlohmann::json::parse(sourceKey, nullptr, false);
    if (!key.is_array() || key.size() != 2 || !key[0].is_string() || !key[1].is_string())
        return std::nullopt;
    return std::pair(key[0].get<std::string>(), key[1].get<std::string>());
}

std::optional<std::string> liveMountPoint(const std::string& path)
{
    const std::optional<platform::MountEntry> mount = platform::mountContaining(platform::currentMounts(), path);
    if (!mount)
        return std::nullopt;
    return mount->mountPoint;
}

}  // namespace

// The reader is captured by reference, so it must outlive the returned services and each copy of
// them.
ReturningPhotoReadServices ReturningPhotoReadServices::live(ImageMetadataReader& reader)
{
    return {.readProperties = [&reader](const std::string& path, const ExpectedFileAttributes& expected)
                -> std::optional<platform::PropertyDictionary> {
                MetadataReadOutcome outcome = reader.readProperties(path, expected);
                if (outcome.kind != MetadataReadOutcome::Kind::properties)
                    return std::nullopt;
                return std::move(outcome.properties);
            }};
}

ExpectedFileAttributes expectedFileAttributes(const ThumbnailOriginalStat& facts)
{
    return {.systemNumber = facts.device,
            .systemFileNumber = facts.inode,
            .size = static_cast<int64_t>(facts.size),
            .modificationDate = facts.modificationDate};
}

std::optional<ThumbnailReturnRead::Source> returningPhotoSource(const ScanWorklistStore::Header& header,
                                                                const std::string& root,
                                                                const coreapi::PendingScanReturn& ticket,
                                                                const ReturningPhotoReadServices& services)
{
    const bool onShare = header.networkShareNames && !header.networkShareNames->empty() &&
                         header.networkShareNames->contains(root);
    std::optional<std::string> identity;
    if (onShare)
        identity = services.shareIdentity ? services.shareIdentity(root) : ScanDriveIdentity::smbShareIdentity(root);
    else
        identity = services.driveIdentity ? services.driveIdentity(root) : ScanDriveIdentity::driveIdentity(root);
    if (!identity || identity->empty())
        return std::nullopt;
    // A value from revalidateSavedPath means the path is refused, the opposite sense of the
    // optionals around it.
    if (ScanWorklistStore::revalidateSavedPath(ticket.filePath, root))
        return std::nullopt;
    struct statfs volume {};
    if (::statfs(ticket.filePath.c_str(), &volume) != 0)
        return std::nullopt;
    const std::optional<ThumbnailOriginalStat> facts = photoFileStat(ticket.filePath);
    if (!facts)
        return std::nullopt;
    const std::optional<std::string> mountPoint =
        services.mountPoint ? services.mountPoint(ticket.filePath) : liveMountPoint(ticket.filePath);
    // The strings must match exactly. With root /mnt/a, a photo under a second volume mounted at
    // /mnt/a/b answers /mnt/a/b and is dropped, as is one whose root is no longer mounted and now
    // lies on the parent volume.
    if (!mountPoint || *mountPoint != root)
        return std::nullopt;
    return ThumbnailReturnRead::Source{.identity = std::move(*identity), .facts = *facts};
}

ThumbnailReturnRead readReturningPhoto(const coreapi::PendingScanReturn& ticket, const ScanWorklistStore::Header& header,
                                       const ReturningPhotoReadServices& services)
{
    ThumbnailReturnRead read;
    const std::optional<std::pair<std::string, std::string>> key = decodeSourceKey(ticket.sourceKey);
    if (!key)
        return read;
    const auto& [root, recordedIdentity] = *key;
    const auto found = header.sourceIdentities.find(root);
    if (found == header.sourceIdentities.end())
        return read;
    std::string recorded = found->second;
    // A name recorded for a share replaces the identity from sourceIdentities, but the root must
    // be listed there too, or the read has already ended.
    if (header.networkShareNames) {
        if (const auto share = header.networkShareNames->find(root); share != header.networkShareNames->end())
            recorded = share->second;
    }
    if (recorded != recordedIdentity)
        return read;
    read.before = returningPhotoSource(header, root, ticket, services);
    // On an identity mismatch `before` stays filled while `values` and `after` stay empty.
    if (!read.before || read.before->identity != recordedIdentity)
        return read;
    const CloudFileClass fileClass =
        services.fileClass ? services.fileClass(ticket.filePath) : classifyCloudFile(ticket.filePath);
    // Tested before any content is read, because opening a file kept in the cloud can trigger its
    // download.
    if (fileClass != CloudFileClass::local)
        return read;
    if (services.readProperties) {
        if (const auto properties = services.readProperties(ticket.filePath, expectedFileAttributes(read.before->facts)))
            read.values = PhotoLabelValues::fromProperties(*properties);
    }
    // Taken even when no properties came back, so a refused read still reports where the file
    // stands now.
    read.after = returningPhotoSource(header, root, ticket, services);
    return read;
}

}  // namespace ovelmere
