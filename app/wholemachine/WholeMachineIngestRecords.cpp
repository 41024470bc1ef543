/*
 * Turns a cloud download plan into JSON and back, gathers thumbnail repair failures in a report,
 * and adds up one numeric field over the drive tallies. Reading a plan back is all or nothing: a
 * single value of the wrong type and the caller gets no plan.
 */
#include "app/wholemachine/WholeMachineIngestRecords.h"

#include <QJsonArray>

#include "app/wholemachine/WholeMachineDiscoveryRecords.h"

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
    if (!roots.isArray() || !files.isDouble() || !bytes.isDouble())
        return std::nullopt;
    // isDouble also lets fractions through, and toInteger gives 0 for a number that is not whole,
    // so 2.5 is read as 0.
    WholeMachineCloudDownloadPlan plan{.expectedFiles = files.toInteger(), .expectedBytes = bytes.toInteger()};
    for (const QJsonValue& root : roots.toArray()) {
        if (!root.isString())
            return std::nullopt;
        plan.consentedRoots.insert(root.toString().toStdString());
    }
    return plan;
}

void SavedThumbnailRepairReport::absorb(const std::map<std::string, std::string>& failures)
{
    // Adds to what earlier calls left: three failures on top of a count of 2 make it 5.
    for (const auto& [path, reason] : failures) {
        ++count;
        details.push_back(path + ": " + reason);
    }
}

int64_t wholeMachineTallySum(const std::vector<WholeMachineIngestDriveTally>& tallies,
                             int64_t WholeMachineIngestDriveTally::*field)
{
    int64_t sum = 0;
    // Only downloadBytesHealed goes through saturatingAdd; other fields use a plain sum. No
    // tallies give 0.
    for (const WholeMachineIngestDriveTally& tally : tallies)
        sum = field == &WholeMachineIngestDriveTally::downloadBytesHealed ? saturatingAdd(sum, tally.*field)
                                                                        : sum + tally.*field;
    return sum;
}

}  // namespace ovelmere
