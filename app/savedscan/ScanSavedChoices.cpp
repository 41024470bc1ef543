/*
 * Converts the choices accepted for a scan and the receipt of an imported library between their
 * structs and compact JSON text. Decoding is strict: a missing required field or a wrongly typed
 * known one empties the whole result, so a caller does not receive a half-filled record. Whole
 * numbers are written as JSON doubles and read back through one check that refuses fractions.
 * Choice fields this code does not interpret are checked by type, carried as raw JSON and laid
 * down first when encoding, so the typed fields win over them.
 */
#include "app/savedscan/ScanSavedChoices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/scan/common/CheckedConversions.h"

namespace ovelmere {

namespace {

// A stored whole number; a fraction or a value outside the 64-bit range reads as none.
std::optional<int64_t> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    const std::optional<int64_t> whole = truncatedInt64IfRepresentable(number);
    // Converting back exposes a lost fraction: 3.0 gives 3 and passes, while 3.5 is cut to 3,
    // which differs from 3.5, and is refused. Since the number passes through a double, whole
    // numbers are exact up to 2^53.
    if (!whole || static_cast<double>(*whole) != number)
        return std::nullopt;
    return whole;
}

bool isAbsent(const QJsonValue& value)
{
    // Lets an optional key be left out or written as null with the same meaning.
    return value.isUndefined() || value.isNull();
}

bool isArrayOfText(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    // An empty array passes, since no item breaks the rule.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& item) { return item.isString(); });
}

// The consent to download cloud placeholders: the consented roots, and whole numbers of files and bytes.
bool isCloudPlan(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject plan = value.toObject();
    // The numbers are tested for being present and whole, not for their value, so an expected
    // count of 0 passes.
    return isArrayOfText(plan["consentedRoots"]) && integerOf(plan["expectedFiles"]) &&
           integerOf(plan["expectedBytes"]);
}

// Drive root to the name of the choice made for it.
bool isDriveChoices(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject choices = value.toObject();
    // Iterating a QJsonObject yields its values, so the drive roots themselves are not looked at.
    // An empty object passes.
    return std::all_of(choices.begin(), choices.end(), [](const QJsonValue& choice) { return choice.isString(); });
}

std::optional<QJsonObject> objectOf(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // Malformed text gives a null document, which is not an object, so it is refused here together
    // with arrays.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonObject assetObject(const ScanAppleThumbnailAsset& asset)
{
    // The UUID is written in upper case without braces; QUuid::fromString reads that form back.
    return {{"libraryPath", QString::fromStdString(asset.libraryPath)},
            {"uuid", asset.uuid.toString(QUuid::WithoutBraces).toUpper()},
            {"createdTimestamp", static_cast<double>(asset.createdTimestamp)},
            {"pixelWidth", static_cast<double>(asset.pixelWidth)},
            {"pixelHeight", static_cast<double>(asset.pixelHeight)},
            {"isVideo", asset.isVideo}};
}

std::optional<ScanAppleThumbnailAsset> decodeAsset(const QJsonObject& object)
{
    // A missing, non-string or malformed value gives a null UUID, which the check below refuses.
    const QUuid uuid = QUuid::fromString(object["uuid"].toString());
    const auto created = integerOf(object["createdTimestamp"]);
    const auto width = integerOf(object["pixelWidth"]);
    const auto height = integerOf(object["pixelHeight"]);
    // The presence tests come before the dereferences and rely on short-circuiting. The range
    // tests come before the narrowing casts: 4294967296 would otherwise turn into a width of 0.
    if (!object["libraryPath"].isString() || uuid.isNull() || !created || !width || !height || *width < 0 ||
        *height < 0 || *width > UINT32_MAX || *height > UINT32_MAX || !object["isVideo"].isBool())
        return std::nullopt;
    return ScanAppleThumbnailAsset{.libraryPath = object["libraryPath"].toString().toStdString(),
                                   .uuid = uuid,
                                   .createdTimestamp = *created,
                                   .pixelWidth = static_cast<uint32_t>(*width),
                                   .pixelHeight = static_cast<uint32_t>(*height),
                                   .isVideo = object["isVideo"].toBool()};
}

}  // namespace

std::string encodeChoices(const ScanSavedChoices& choices)
{
    return QJsonDocument(encodeChoicesObject(choices)).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject encodeChoicesObject(const ScanSavedChoices& choices)
{
    // Starting from the carried fields means that insert replaces any of them that has the same
    // key as a typed field.
    QJsonObject object = choices.otherFields;
    QJsonArray paths;
    // The set is walked in sorted order, so equal choices give the same array whatever order they
    // were made in.
    for (const std::string& path : choices.libraryPaths)
        paths.append(QString::fromStdString(path));
    object.insert("version", static_cast<double>(choices.version));
    object.insert("libraryPaths", paths);
    // An unset choice leaves the key out, which keeps "not decided" distinct from a stored false
    // when it is decoded again.
    if (choices.materializeForMissingThumbnails)
        object.insert("materializeForMissingThumbnails", *choices.materializeForMissingThumbnails);
    return object;
}

std::optional<ScanSavedChoices> decodeChoices(const QJsonObject& object)
{
    // The version has to be a whole number but is not compared with a known one; it is kept as
    // read.
    const auto version = integerOf(object["version"]);
    if (!version || !object["libraryPaths"].isArray())
        return std::nullopt;
    ScanSavedChoices choices{.version = *version};
    for (const QJsonValue& path : object["libraryPaths"].toArray()) {
        if (!path.isString())
            return std::nullopt;
        // Repeated paths merge in the set: a list naming one library twice yields a single entry.
        choices.libraryPaths.insert(path.toString().toStdString());
    }
    const QJsonValue materialize = object["materializeForMissingThumbnails"];
    if (!isAbsent(materialize)) {
        if (!materialize.isBool())
            return std::nullopt;
        choices.materializeForMissingThumbnails = materialize.toBool();
    }
    // The fields kept as JSON are still checked by type: a wrong one refuses the whole value.
    const std::pair<const char*, bool (*)(const QJsonValue&)> kept[] = {
        {"cloudPlan", isCloudPlan}, {"cloudFolderAccessNotesAtGo", isArrayOfText}, {"driveChoices", isDriveChoices}};
    // Only these three keys reach otherFields. A key unknown to this function is dropped, so
    // encoding the result again does not bring it back.
    for (const auto& [key, wellTyped] : kept) {
        const QJsonValue value = object[QLatin1String(key)];
        if (isAbsent(value))
            continue;
        if (!wellTyped(value))
            return std::nullopt;
        choices.otherFields.insert(QLatin1String(key), value);
    }
    return choices;
}

std::optional<ScanSavedChoices> decodeChoices(const std::string& text)
{
    const auto object = objectOf(text);
    return object ? decodeChoices(*object) : std::nullopt;
}

std::optional<ScanSavedChoices> decodeAcceptedSelection(const std::optional<QJsonValue>& acceptedSelection)
{
    // Having no selection and having one that is not an object both give none, the same answer as
    // for an object that does not decode as choices.
    if (!acceptedSelection || !acceptedSelection->isObject())
        return std::nullopt;
    return decodeChoices(acceptedSelection->toObject());
}

std::string encodeReceipt(const ScanLibraryReceipt& receipt)
{
    QJsonObject counts;
    for (const auto& [name, count] : receipt.counts)
        counts.insert(QString::fromStdString(name), static_cast<double>(count));
    QJsonObject object{{"version", static_cast<double>(receipt.version)},
                       {"jobID", QString::fromStdString(receipt.jobID)},
                       {"incarnation", QString::fromStdString(receipt.incarnation)},
                       {"path", QString::fromStdString(receipt.path)},
                       {"completedAt", receipt.completedAt},
                       {"detail", QString::fromStdString(receipt.detail)},
                       {"counts", counts}};
    // An absent list and an empty one are stored differently: the first leaves the key out, the
    // second writes an empty array.
    if (receipt.thumbnailSources) {
        QJsonArray sources;
        for (const ScanLibraryThumbnailSource& source : *receipt.thumbnailSources) {
            QJsonObject item{{"id", static_cast<double>(source.id)}, {"path", QString::fromStdString(source.path)}};
            if (source.appleAsset)
                item.insert("appleAsset", assetObject(*source.appleAsset));
            sources.append(item);
        }
        object.insert("thumbnailSources", sources);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<ScanLibraryReceipt> decodeReceipt(const std::string& text)
{
    const auto object = objectOf(text);
    if (!object)
        return std::nullopt;
    const auto version = integerOf((*object)["version"]);
    // These fields are all required, and their types are checked here because Qt's conversions
    // would quietly turn a wrong type into an empty string or 0.
    if (!version || !(*object)["jobID"].isString() || !(*object)["incarnation"].isString() ||
        !(*object)["path"].isString() || !(*object)["completedAt"].isDouble() || !(*object)["detail"].isString() ||
        !(*object)["counts"].isObject())
        return std::nullopt;
    ScanLibraryReceipt receipt{.version = *version,
                               .jobID = (*object)["jobID"].toString().toStdString(),
                               .incarnation = (*object)["incarnation"].toString().toStdString(),
                               .path = (*object)["path"].toString().toStdString(),
                               .completedAt = (*object)["completedAt"].toDouble(),
                               .detail = (*object)["detail"].toString().toStdString()};
    const QJsonObject counts = (*object)["counts"].toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const auto count = integerOf(it.value());
        // One count that is not a whole number refuses the whole receipt, not just its own entry.
        if (!count)
            return std::nullopt;
        receipt.counts[it.key().toStdString()] = *count;
    }
    const QJsonValue sources = (*object)["thumbnailSources"];
    if (isAbsent(sources))
        return receipt;
    if (!sources.isArray())
        return std::nullopt;
    // The list is created before the loop so that a stored empty array comes back as an empty list
    // and not as an absent one.
    receipt.thumbnailSources.emplace();
    for (const QJsonValue& value : sources.toArray()) {
        // For a value that is not an object toObject gives an empty one, so the lookups are
        // harmless and the check below refuses the receipt.
        const QJsonObject item = value.toObject();
        const auto id = integerOf(item["id"]);
        if (!value.isObject() || !id || !item["path"].isString())
            return std::nullopt;
        ScanLibraryThumbnailSource source{.id = *id, .path = item["path"].toString().toStdString()};
        if (!isAbsent(item["appleAsset"])) {
            // The asset identity may be missing, but one that is present and does not decode
            // refuses the receipt; the source is not kept without it.
            source.appleAsset = item["appleAsset"].isObject() ? decodeAsset(item["appleAsset"].toObject()) : std::nullopt;
            if (!source.appleAsset)
                return std::nullopt;
        }
        receipt.thumbnailSources->push_back(std::move(source));
    }
    return receipt;
}

}  // namespace ovelmere
