/*
 * Converts picks to and from their stored JSON and decides how a pick relates to a path, to an
 * earlier pick and to its volume. Paths and identities are raw bytes, so they leave as Base64 and
 * come back through a strict decode, where one bad field refuses the whole pick. Grouping and
 * probing prefer the volume root recorded in the pick and ask the mount table only when there is
 * none.
 */
#include "app/scan/records/FileImportRecords.h"

#include <QByteArray>
#include <QJsonValue>

#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

QString base64(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

std::optional<std::string> fromBase64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // By default Qt skips characters outside the Base64 alphabet, so a damaged value would decode
    // to different bytes instead of being refused.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.decoded.constData(), size_t(decoded.decoded.size()));
}

}  // namespace

std::string FileImportAttempt::attemptText() const
{
    return attemptID.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool FileImportPick::covers(const std::string& other) const
{
    if (other == path)
        return true;
    if (kind != Kind::directory)
        return false;
    // The added slash keeps siblings apart: a folder "/a/b" covers "/a/b/c" but not "/a/bc". The
    // root "/" already ends in one and gets no second.
    return other.starts_with(path.ends_with('/') ? path : path + '/');
}

std::string FileImportPick::effectiveVolumeRoot() const
{
    if (volumeRoot)
        return *volumeRoot;
    return platform::volumeRootForPath(path).value_or(path);
}

bool FileImportPick::matchesTarget(const std::optional<FileImportPick>& earlier, bool strict) const
{
    if (!earlier)
        return false;
    // Empty bytes count as unknown, so two empty volume identities do not make a match.
    const auto present = [](const std::optional<std::string>& bytes) { return bytes && !bytes->empty(); };
    bool sameVolume = false;
    // Only this pick's older identities are tried, so the newly captured pick must be the receiver
    // and the stored one the argument.
    if (present(earlier->volumeIdentity))
        sameVolume = volumeIdentity == earlier->volumeIdentity
                     || (present(olderVolumeIdentity) && olderVolumeIdentity == earlier->volumeIdentity);
    else
        sameVolume = earlier->isLocalVolume == false && isLocalVolume == false && present(earlier->volumeRoot) &&
                     volumeRoot == earlier->volumeRoot;
    if (!sameVolume)
        return false;
    // When either item identity is unknown, even a strict match rests on the volume alone; the
    // paths are not compared.
    if (!strict || !present(itemIdentity) || !present(earlier->itemIdentity))
        return true;
    return itemIdentity == earlier->itemIdentity
           || (present(olderItemIdentity) && olderItemIdentity == earlier->itemIdentity);
}

QJsonObject FileImportPick::toJson() const
{
    QJsonObject object{{"itemID", itemID.toString(QUuid::WithoutBraces).toUpper()},
                       {"path", base64(path)},
                       {"kind", kind == Kind::directory ? "directory" : "file"}};
    if (volumeIdentity)
        object["volumeIdentity"] = base64(*volumeIdentity);
    if (itemIdentity)
        object["itemIdentity"] = base64(*itemIdentity);
    if (volumeRoot)
        object["volumeRoot"] = base64(*volumeRoot);
    if (isLocalVolume)
        object["isLocalVolume"] = *isLocalVolume;
    return object;
}

std::optional<FileImportPick> FileImportPick::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    FileImportPick pick;
    const QJsonValue id = object.value("itemID");
    // A missing or unparsable id becomes the null id, which the check below refuses.
    pick.itemID = id.isString() ? QUuid::fromString(id.toString()) : QUuid();
    const std::optional<std::string> path = fromBase64(object.value("path"));
    const QJsonValue kind = object.value("kind");
    if (pick.itemID.isNull() || !path || !kind.isString() ||
        (kind.toString() != "file" && kind.toString() != "directory"))
        return std::nullopt;
    pick.path = *path;
    pick.kind = kind.toString() == "directory" ? Kind::directory : Kind::file;
    // Absent and null succeed and leave the field unset; a present value that does not decode
    // returns false and fails the pick.
    const auto optionalBytes = [&](const char* key, std::optional<std::string>& into) {
        const QJsonValue field = object.value(key);
        if (field.isUndefined() || field.isNull())
            return true;
        into = fromBase64(field);
        return into.has_value();
    };
    if (!optionalBytes("volumeIdentity", pick.volumeIdentity) || !optionalBytes("itemIdentity", pick.itemIdentity) ||
        !optionalBytes("volumeRoot", pick.volumeRoot))
        return std::nullopt;
    const QJsonValue local = object.value("isLocalVolume");
    if (local.isBool())
        pick.isLocalVolume = local.toBool();
    else if (!local.isUndefined() && !local.isNull())
        return std::nullopt;
    return pick;
}

FileImportProbeRoot FileImportProbeRoot::forPick(const FileImportPick& pick)
{
    // Tested first because effectiveVolumeRoot falls back to the pick's own path, which must not
    // be labelled a mount.
    if (pick.volumeRoot || platform::volumeRootForPath(pick.path))
        return {.kind = Kind::mount, .path = pick.effectiveVolumeRoot()};
    if (pick.volumeIdentity)
        return {.kind = Kind::volume, .path = *pick.volumeIdentity};
    return {.kind = Kind::pick, .path = pick.path};
}

bool FileImportRootResult::isAccountedFor() const
{
    // With nothing found, one recorded skip would fail the general equation (0 - 0 is not 1), so
    // it is accepted here; two skips are not.
    if (disposition == Disposition::deliberatelySkipped && discovered == 0)
        return skipped == 1 || (verified == 0 && skipped == 0);
    return discovered - verified == skipped;
}

}  // namespace ovelmere
