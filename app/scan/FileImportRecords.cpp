/*
 * Turns import picks into JSON and back, and holds two small rules on import roots: which root a
 * pick is probed under, and whether a root's counts add up. Paths and other raw byte strings
 * travel as base64, because a Linux path need not be valid UTF-8 and a JSON string must be Unicode
 * text. Reading is stricter than writing: toJson leaves out optional values that are unset, and
 * fromJson refuses a pick whose required or encoded values do not parse.
 */
#include "app/scan/FileImportRecords.h"

#include <QByteArray>
#include <QJsonValue>

#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

QString base64(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

// Strict decoding: a character outside the alphabet gives nullopt, where the lenient form would
// skip it and yield a different path.
std::optional<std::string> fromBase64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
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

QJsonObject FileImportPick::toJson() const
{
    QJsonObject object{{"itemID", itemID.toString(QUuid::WithoutBraces).toUpper()},
                       {"path", base64(path)},
                       {"kind", kind == Kind::directory ? "directory" : "file"}};
    if (volumeIdentity)
        object["volumeIdentity"] = QString::fromStdString(*volumeIdentity);
    if (itemIdentity)
        object["itemIdentity"] = base64(*itemIdentity);
    if (volumeRoot)
        object["volumeRoot"] = base64(*volumeRoot);
    if (isLocalVolume)
        object["isLocalVolume"] = *isLocalVolume;
    if (captureLifetime)
        object["captureLifetime"] = QString::fromStdString(*captureLifetime);
    return object;
}

std::optional<FileImportPick> FileImportPick::fromJson(const QJsonObject& object)
{
    FileImportPick pick;
    pick.itemID = QUuid::fromString(object.value("itemID").toString());
    const std::optional<std::string> path = fromBase64(object.value("path"));
    const QString kind = object.value("kind").toString();
    // A missing or malformed itemID parses to a null UUID, so this one test covers both.
    if (pick.itemID.isNull() || !path || path->empty() || (kind != "file" && kind != "directory"))
        return std::nullopt;
    pick.path = *path;
    pick.kind = kind == "directory" ? Kind::directory : Kind::file;
    if (object.contains("volumeIdentity"))
        pick.volumeIdentity = object.value("volumeIdentity").toString().toStdString();
    // The assignment inside the condition is deliberate: an absent key leaves the value unset and
    // the pick valid, while a present but undecodable one rejects the whole pick.
    if (object.contains("itemIdentity") && !(pick.itemIdentity = fromBase64(object.value("itemIdentity"))))
        return std::nullopt;
    if (object.contains("volumeRoot") && !(pick.volumeRoot = fromBase64(object.value("volumeRoot"))))
        return std::nullopt;
    // A value that is not a boolean leaves locality unset, which FileImportProbes::lane treats as
    // not known to be local.
    if (object.value("isLocalVolume").isBool())
        pick.isLocalVolume = object.value("isLocalVolume").toBool();
    if (object.contains("captureLifetime"))
        pick.captureLifetime = object.value("captureLifetime").toString().toStdString();
    return pick;
}

// Picks on one volume share its root; when no root is found, the pick's own path serves instead.
FileImportProbeRoot FileImportProbeRoot::forPick(const FileImportPick& pick)
{
    if (std::optional<std::string> root = platform::volumeRootForPath(pick.path))
        return {.kind = Kind::volume, .path = *root};
    return {.kind = Kind::pick, .path = pick.path};
}

bool FileImportRootResult::isAccountedFor() const
{
    // A root skipped whole may count itself as one skip with nothing discovered. The general rule
    // would refuse that, since 0 - 0 is not 1; for other roots, 10 discovered and 7 verified need
    // 3 skipped.
    if (disposition == Disposition::deliberatelySkipped && discovered == 0)
        return skipped == 1 || (verified == 0 && skipped == 0);
    return discovered - verified == skipped;
}

}  // namespace ovelmere
