#include "app/wholemachine/drives/WholeMachineCloudOffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>

#include <sys/statfs.h>
#include <sys/vfs.h>

#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kMarginCap = 200'000'000'000;

// Adds in both directions, held at the largest or smallest value.
int64_t clampedAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kLargest : std::numeric_limits<int64_t>::min();
    return sum;
}

// Network and shared file systems by their statfs magic numbers.
bool isNetworkMagic(int64_t magic)
{
    static const int64_t network[] = {
        0x6969,      // NFS
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x517B,      // SMB
        0x564C,      // NCP
        0x65735546,  // FUSE, unless the mount table says a block device backs it
        0x6B414653,  // AFS
        0x5346414F,  // OpenAFS
        0x73757245,  // Coda
        0x01021997,  // 9P
        0x47504653,  // GPFS
        0x00C36400,  // Ceph
    };
    return std::find(std::begin(network), std::end(network), magic) != std::end(network);
}

// Local: a mount the table knows, on no network file system by its type or its magic. FUSE
// counts as local only over a block device (fuseblk: an NTFS or exFAT USB drive, say); a
// FUSE file system of its own kind (fuse.sshfs, fuse.s3fs) reports the far end's sizes.
bool isLocalMount(const std::optional<platform::MountEntry>& mount, int64_t magic)
{
    if (!mount)
        return false;
    const std::string& type = mount->fsType;
    if (platform::isNetworkFileSystem(type) || type == "fuse" || type.starts_with("fuse."))
        return false;
    return type == "fuseblk" || !isNetworkMagic(magic);
}

}  // namespace

std::optional<std::string> WholeMachineCloudOfferRoot::alreadyCataloguedNote() const
{
    if (alreadyCatalogued < 1)
        return std::nullopt;
    return wholeMachineCountText(alreadyCatalogued) + " cloud-only " + (alreadyCatalogued == 1 ? "file is" : "files are") +
           " already in your library, right-click them and choose Materialize to bring their bytes back whenever you "
           "want. Nothing new for this run to offer.";
}

bool WholeMachineCloudOffer::hasCloudOffer() const
{
    return std::any_of(roots.begin(), roots.end(),
                       [](const WholeMachineCloudOfferRoot& root) { return root.eligibleCount >= 1 || root.alreadyCatalogued >= 1; });
}

bool WholeMachineCloudOffer::hasRoomForCloudOffer() const
{
    return std::any_of(roots.begin(), roots.end(), [](const WholeMachineCloudOfferRoot& root) { return root.isOffered(); });
}

int64_t WholeMachineCloudOffer::offeredCloudFileCount() const
{
    int64_t sum = 0;
    for (const WholeMachineCloudOfferRoot& root : roots)
        if (root.isOffered())
            sum = saturatingAdd(sum, root.eligibleCount);
    return sum;
}

int64_t WholeMachineCloudOffer::offeredCloudByteCount() const
{
    int64_t sum = 0;
    for (const WholeMachineCloudOfferRoot& root : roots)
        if (root.isOffered())
            sum = clampedAdd(sum, root.eligibleBytes);
    return sum;
}

int64_t WholeMachineCloudOffer::offeredZeroByteFileCount() const
{
    int64_t sum = 0;
    for (const WholeMachineCloudOfferRoot& root : roots)
        if (root.isOffered())
            sum = saturatingAdd(sum, std::max<int64_t>(root.eligibleZeroByteCount, 0));
    return sum;
}

int64_t WholeMachineCloudOffer::cloudFilesWithoutRoom() const
{
    int64_t sum = 0;
    for (const WholeMachineCloudOfferRoot& root : roots)
        if (root.isWithheld())
            sum = saturatingAdd(sum, root.eligibleCount);
    return sum;
}

std::optional<WholeMachineCloudDownloadPlan> WholeMachineCloudOffer::offeredCloudDownloadPlan() const
{
    if (!hasRoomForCloudOffer())
        return std::nullopt;
    WholeMachineCloudDownloadPlan plan{.expectedFiles = offeredCloudFileCount(), .expectedBytes = offeredCloudByteCount()};
    for (const WholeMachineCloudOfferRoot& root : roots)
        if (root.isOffered())
            plan.consentedRoots.insert(root.rootPath);
    return plan;
}

bool wholeMachineConsentCovers(const WholeMachineCloudDownloadPlan& saved, const WholeMachineCloudDownloadPlan& current)
{
    const auto inRange = [](int64_t value) { return value >= 0 && value < kLargest; };
    if (!inRange(saved.expectedFiles) || !inRange(saved.expectedBytes) || !inRange(current.expectedBytes) ||
        current.expectedFiles < 0)
        return false;
    if (current.expectedFiles > saved.expectedFiles || current.expectedBytes > saved.expectedBytes)
        return false;
    return std::ranges::all_of(current.consentedRoots,
                               [&saved](const std::string& root) { return saved.consentedRoots.contains(root); });
}

WholeMachineDiskVerdict wholeMachineDiskVerdict(int64_t totalBytes, int64_t availableBytes, int64_t neededBytes)
{
    if (neededBytes >= kLargest)
        return WholeMachineDiskVerdict::notEnough;
    int64_t left = 0;
    if (__builtin_sub_overflow(availableBytes, neededBytes, &left))
        return WholeMachineDiskVerdict::notEnough;
    // floor(total × 0.15) in integers: exact where a double would round a large capacity.
    const int64_t fifteenPercent = totalBytes / 100 * 15 + totalBytes % 100 * 15 / 100;
    const int64_t margin = std::min(fifteenPercent, kMarginCap);
    return left >= margin ? WholeMachineDiskVerdict::room : WholeMachineDiskVerdict::notEnough;
}

std::optional<WholeMachineVolumeSpace> wholeMachineReadVolumeSpace(const std::string& path)
{
    return wholeMachineReadVolumeSpace(path, platform::currentMounts());
}

std::optional<WholeMachineVolumeSpace> wholeMachineReadVolumeSpace(const std::string& path,
                                                                   const std::vector<platform::MountEntry>& mounts)
{
    struct statfs facts {};
    if (::statfs(path.c_str(), &facts) != 0)
        return std::nullopt;
    const auto block = static_cast<int64_t>(facts.f_frsize ? facts.f_frsize : facts.f_bsize);
    int64_t total = 0;
    int64_t available = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(facts.f_blocks), block, &total) ||
        __builtin_mul_overflow(static_cast<int64_t>(facts.f_bavail), block, &available))
        return std::nullopt;
    // The table names real mount points: a path through a symbolic link is resolved first.
    char resolved[PATH_MAX];
    const std::string real = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    const std::optional<platform::MountEntry> mount = platform::mountContaining(mounts, real);
    return WholeMachineVolumeSpace{.isLocal = isLocalMount(mount, static_cast<int64_t>(facts.f_type)),
                                   .totalBytes = total,
                                   .availableBytes = available};
}

std::vector<std::pair<std::string, WholeMachineDiskVerdict>> wholeMachineDiskVerdicts(
    const std::vector<std::pair<std::string, int64_t>>& requests, WholeMachineVolumeSpaceReader read)
{
    std::vector<std::pair<std::string, WholeMachineDiskVerdict>> verdicts;
    for (const auto& [root, bytes] : requests) {
        const auto space = read(root);
        if (!space || !space->isLocal)
            verdicts.emplace_back(root, WholeMachineDiskVerdict::unreadable);
        else
            verdicts.emplace_back(root, wholeMachineDiskVerdict(space->totalBytes, space->availableBytes, bytes));
    }
    return verdicts;
}

}  // namespace ovelmere
