/*
 * Carries the download consent to JSON and back, and adds up what a run counted. Reading back is
 * all or nothing: either a complete plan comes out or no plan at all, so a caller never acts on
 * part of a consent. The repair report and the tally sum are plain accumulators that work on what
 * the caller passes in.
 */
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"

#include <QJsonArray>

#include "app/scan/common/CheckedConversions.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

QJsonObject WholeMachineCloudDownloadPlan::toJson() const
{
    QJsonArray roots;
    for (const std::string& root : consentedRoots)
        roots.append(QString::fromStdString(root));
    return QJsonObject{{"consentedRoots", roots},
                       {"expectedFiles", qint64(expectedFiles)},
                       {"expectedBytes", qint64(expectedBytes)}};
}

std::optional<WholeMachineCloudDownloadPlan> WholeMachineCloudDownloadPlan::fromJson(const QJsonObject& object)
{
    const QJsonValue roots = object.value("consentedRoots");
    const QJsonValue files = object.value("expectedFiles");
    const QJsonValue bytes = object.value("expectedBytes");
    // Whole numbers in the 64-bit range; a fraction or a number out of range refuses the plan.
    const auto whole = [](const QJsonValue& value) -> std::optional<int64_t> {
        const std::optional<int64_t> number =
            value.isDouble() ? truncatedInt64IfRepresentable(value.toDouble()) : std::nullopt;
        // Widening the truncated number back exposes a fraction: 2.5 becomes 2, which differs from
        // 2.5.
        if (!number || static_cast<double>(*number) != value.toDouble())
            return std::nullopt;
        return number;
    };
    const std::optional<int64_t> expectedFiles = whole(files);
    const std::optional<int64_t> expectedBytes = whole(bytes);
    // An absent key yields an undefined value, which fails these tests too. An empty array passes
    // and gives a plan with no consented roots.
    if (!roots.isArray() || !expectedFiles || !expectedBytes)
        return std::nullopt;
    WholeMachineCloudDownloadPlan plan{.expectedFiles = *expectedFiles, .expectedBytes = *expectedBytes};
    for (const QJsonValue& root : roots.toArray()) {
        // One entry of another type refuses the whole plan instead of being dropped. Repeated
        // roots merge in the set.
        if (!root.isString())
            return std::nullopt;
        plan.consentedRoots.insert(root.toString().toStdString());
    }
    return plan;
}

void SavedThumbnailRepairReport::absorb(const std::map<std::string, std::string>& failures)
{
    // Counted in full before the line cap applies, and the cap spans passes: with 20 lines held, a
    // pass of 10 failures raises the count by 10 but adds only 4 lines.
    count += int64_t(failures.size());
    for (const auto& [path, reason] : failures) {
        if (details.size() >= kDetailLines)
            break;
        details.push_back(path + ": " + reason);
    }
}

int64_t wholeMachineTallySum(const std::vector<WholeMachineIngestDriveTally>& tallies,
                             int64_t WholeMachineIngestDriveTally::*field)
{
    int64_t sum = 0;
    // The member pointer is compared on each turn to pick the kind of addition. An empty list sums
    // to 0.
    for (const WholeMachineIngestDriveTally& tally : tallies)
        sum = field == &WholeMachineIngestDriveTally::downloadBytesHealed ? saturatingAdd(sum, tally.*field)
                                                                        : sum + tally.*field;
    return sum;
}

}  // namespace ovelmere
