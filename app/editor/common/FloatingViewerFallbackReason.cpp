/*
 * Sorts a failed original into a reason and words that reason for the user. The diagnosis works
 * from what the file system shows at the path now and from the caller's memory of the volume, so
 * it never yields one of the cloud kinds; code that sets those builds the struct itself. The
 * wording then depends on the kind alone, with the volume's name quoted in for the three volume
 * kinds.
 */
#include "app/editor/common/FloatingViewerFallbackReason.h"

#include <filesystem>

#include "platform/volumes/MountTable.h"

namespace fs = std::filesystem;

namespace ovelmere {

QString FloatingViewerFallbackReason::summary() const
{
    const QString name = QString::fromStdString(volumeName);
    switch (kind) {
    case Kind::driveNotConnected: return QStringLiteral("drive “") + name + QStringLiteral("” is not connected");
    case Kind::networkVolumeUnreachable:
        return QStringLiteral("network volume “") + name + QStringLiteral("” is not reachable");
    case Kind::volumeUnavailable: return QStringLiteral("volume “") + name + QStringLiteral("” is not available");
    case Kind::cloudDeclined: return QStringLiteral("the original is in the cloud and was not downloaded");
    case Kind::cloudFailed: return QStringLiteral("the original could not be downloaded from the cloud");
    case Kind::cloudDamaged: return QStringLiteral("the original is empty or damaged");
    case Kind::originalMissing: return QStringLiteral("the original was not found at its cataloged location");
    case Kind::originalUnreadable: return QStringLiteral("the original could not be read");
    }
    // Reached only if kind holds a value outside the enumeration. With no default label above, a
    // compiler can warn about an enumerator that lacks a sentence.
    return {};
}

FloatingViewerFallbackReason FloatingViewerFallbackReason::diagnose(const std::string& path,
                                                                    const RememberedType& rememberedNonLocal)
{
    // Passing an error code keeps exists and is_directory from throwing on a failed lookup. A
    // directory at the path does not count as the original, so it goes on to the checks below.
    std::error_code error;
    if (fs::exists(path, error) && !fs::is_directory(path, error))
        return {.kind = Kind::originalUnreadable};
    // A removable volume's folder stands where another system keeps its mounted volumes.
    const std::optional<std::string> root = platform::volumeRootForPath(path);
    if (!root)
        return {.kind = Kind::originalMissing};
    // The volume is mounted, so only the file is gone and no volume name is given.
    if (fs::exists(*root, error))
        return {.kind = Kind::originalMissing};
    const std::string name = fs::path(*root).filename().string();
    // An empty std::function would throw when called, so a missing callback counts as a volume
    // never seen.
    const std::optional<bool> nonLocal = rememberedNonLocal ? rememberedNonLocal(*root) : std::nullopt;
    if (!nonLocal)
        return {.kind = Kind::volumeUnavailable, .volumeName = name};
    // For a root whose last component is Trip, a remembered false gives driveNotConnected with the
    // name Trip, and true gives networkVolumeUnreachable.
    return {.kind = *nonLocal ? Kind::networkVolumeUnreachable : Kind::driveNotConnected, .volumeName = name};
}

}  // namespace ovelmere
