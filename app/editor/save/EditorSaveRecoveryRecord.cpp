/*
 * Decides when a pending save counts as finished and converts its record to JSON and back. Unset
 * optional fields are left out on writing, and a missing or null key is read as unset, so a flag
 * keeps its three states of unset, false and true over a round trip. Required keys throw when
 * missing, which gives the caller a whole record or none. Keys are spelled out on both sides, so a
 * field added or renamed in one direction needs the same change in the other.
 */
#include "app/editor/save/EditorSaveRecoveryRecord.h"

namespace ovelmere {

namespace {

using editing::Json;
using editing::JsonDecodingError;
namespace json = editing::json;

// Tests only that the key is there; a null value gets through and is left to the typed reader. The
// reference points into `object` and lives no longer than it does.
const Json& required(const Json& object, const char* key)
{
    if (!object.contains(key))
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, std::string("A save-recovery record needs ") + key + ".");
    return object[key];
}

// Absent and null are the same to the caller, both nullptr. Otherwise the pointer leads into
// `object`, with no copy made.
const Json* optional(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// An unset value writes no key at all, not a null. `write` turns the value into JSON, which lets
// plain values, coded types and the enum share this helper.
template <typename T, typename Write>
void putOptional(Json& object, const char* key, const std::optional<T>& value, Write write)
{
    if (value)
        object[key] = write(*value);
}

}  // namespace

// Gives 36 upper-case characters without braces, the length fromJson insists on when it reads the
// id back.
std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool EditorSaveRecoveryRecord::isComplete() const
{
    // Compared with true because these are optionals: an unset flag differs from true just as
    // false does, so both count as not done.
    if (companionCloseoutComplete != true || pixelCloseoutComplete != true)
        return false;
    // An unset analysis flag is enough only when there is no catalogue intent. With an intent the
    // flag has to be true, and an explicit false keeps the record open in either case.
    return analysisComplete == true || (!analysisComplete && !catalogueIntent);
}

bool EditorSaveRecoveryRecord::hasNoRecordedProgress() const
{
    // The destination proof and the launch count are not looked at, so a record that has just
    // those still counts as having no progress. A flag set to false counts like an unset one.
    return !sidecarContentProof && companionCloseoutComplete != true && pixelCloseoutComplete != true && analysisComplete != true;
}

Json EditorSaveRecoveryRecord::toJson() const
{
    // `same` serves values that JSON can hold directly, `coded` those with a toJson of their own.
    const auto same = [](const auto& value) { return Json(value); };
    const auto coded = [](const auto& value) { return value.toJson(); };
    Json object = Json::object();
    object["id"] = uuidText(id);
    object["destinationPath"] = destinationPath;
    putOptional(object, "cataloguePath", cataloguePath, same);
    object["cleanupPaths"] = cleanupPaths;
    putOptional(object, "sidecarPath", sidecarPath, same);
    object["destinationExistedBeforeCommit"] = destinationExistedBeforeCommit;
    putOptional(object, "destinationIdentityBeforeCommit", destinationIdentityBeforeCommit, coded);
    object["sidecarExistedBeforeCommit"] = sidecarExistedBeforeCommit;
    putOptional(object, "sidecarIdentityBeforeCommit", sidecarIdentityBeforeCommit, coded);
    // Stored as a word, so the stored form does not depend on the enum's numbering. Any value but
    // insert is written as "refresh"; a further value would need a case here and one in fromJson.
    putOptional(object, "catalogueIntent", catalogueIntent,
                [](CatalogueIntent intent) { return Json(intent == CatalogueIntent::insert ? "insert" : "refresh"); });
    object["cullingPassWasAlreadyPending"] = cullingPassWasAlreadyPending;
    object["thumbnailBuildWasAlreadyPending"] = thumbnailBuildWasAlreadyPending;
    putOptional(object, "destinationContentProof", destinationContentProof, coded);
    putOptional(object, "sidecarContentProof", sidecarContentProof, coded);
    putOptional(object, "companionCloseoutComplete", companionCloseoutComplete, same);
    putOptional(object, "pixelCloseoutComplete", pixelCloseoutComplete, same);
    putOptional(object, "analysisComplete", analysisComplete, same);
    putOptional(object, "analysisImageID", analysisImageID, same);
    putOptional(object, "launchAttemptCount", launchAttemptCount, same);
    putOptional(object, "staleSidecarPath", staleSidecarPath, same);
    putOptional(object, "staleSidecarIdentityBeforeCommit", staleSidecarIdentityBeforeCommit, coded);
    return object;
}

EditorSaveRecoveryRecord EditorSaveRecoveryRecord::fromJson(const Json& object)
{
    if (!object.is_object())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "A save-recovery record must be a JSON object.");
    EditorSaveRecoveryRecord record;
    const std::string idText = json::readString(required(object, "id"), "id");
    record.id = QUuid::fromString(QString::fromStdString(idText));
    // Two tests, because text that cannot be parsed gives a null id, while the length turns away
    // spellings that QUuid also accepts, such as the 38 characters with braces. The all-zero id is
    // refused as well.
    if (record.id.isNull() || idText.size() != 36)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "The record id is no UUID.");
    record.destinationPath = json::readString(required(object, "destinationPath"), "destinationPath");
    const Json& cleanup = required(object, "cleanupPaths");
    // An empty array is fine, but the key itself must be there.
    if (!cleanup.is_array())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "cleanupPaths must be an array.");
    for (const Json& path : cleanup)
        record.cleanupPaths.push_back(json::readString(path, "cleanupPaths"));
    record.destinationExistedBeforeCommit =
        json::readBool(required(object, "destinationExistedBeforeCommit"), "destinationExistedBeforeCommit");
    record.sidecarExistedBeforeCommit = json::readBool(required(object, "sidecarExistedBeforeCommit"), "sidecarExistedBeforeCommit");
    record.cullingPassWasAlreadyPending =
        json::readBool(required(object, "cullingPassWasAlreadyPending"), "cullingPassWasAlreadyPending");
    record.thumbnailBuildWasAlreadyPending =
        json::readBool(required(object, "thumbnailBuildWasAlreadyPending"), "thumbnailBuildWasAlreadyPending");

    // This helper and the four after it leave the field unset when the key is absent or null. A
    // value that is present goes to its reader, so a bad one is not passed over as if it were
    // missing.
    const auto text = [&](const char* key, std::optional<std::string>& field) {
        if (const Json* value = optional(object, key))
            field = json::readString(*value, key);
    };
    const auto flag = [&](const char* key, std::optional<bool>& field) {
        if (const Json* value = optional(object, key))
            field = json::readBool(*value, key);
    };
    const auto integer = [&](const char* key, std::optional<int64_t>& field) {
        if (const Json* value = optional(object, key))
            field = json::readInt(*value, key);
    };
    const auto identity = [&](const char* key, std::optional<Identity>& field) {
        if (const Json* value = optional(object, key))
            field = Identity::fromJson(*value);
    };
    const auto proof = [&](const char* key, std::optional<Proof>& field) {
        if (const Json* value = optional(object, key))
            field = Proof::fromJson(*value);
    };
    text("cataloguePath", record.cataloguePath);
    text("sidecarPath", record.sidecarPath);
    identity("destinationIdentityBeforeCommit", record.destinationIdentityBeforeCommit);
    identity("sidecarIdentityBeforeCommit", record.sidecarIdentityBeforeCommit);
    // An unknown word throws and is not read as unset, because a record without an intent can
    // count as complete with no analysis done. In a journal load, that exception makes the whole
    // journal unreadable.
    if (const Json* value = optional(object, "catalogueIntent")) {
        const std::string intent = json::readString(*value, "catalogueIntent");
        if (intent == "insert")
            record.catalogueIntent = CatalogueIntent::insert;
        else if (intent == "refresh")
            record.catalogueIntent = CatalogueIntent::refresh;
        else
            throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "Unknown catalogueIntent \"" + intent + "\".");
    }
    proof("destinationContentProof", record.destinationContentProof);
    proof("sidecarContentProof", record.sidecarContentProof);
    flag("companionCloseoutComplete", record.companionCloseoutComplete);
    flag("pixelCloseoutComplete", record.pixelCloseoutComplete);
    // Kept unset when absent and not defaulted to false, since isComplete treats the two
    // differently.
    flag("analysisComplete", record.analysisComplete);
    integer("analysisImageID", record.analysisImageID);
    // Records without a count stay unset here; the journal takes that as 0 attempts.
    integer("launchAttemptCount", record.launchAttemptCount);
    text("staleSidecarPath", record.staleSidecarPath);
    identity("staleSidecarIdentityBeforeCommit", record.staleSidecarIdentityBeforeCommit);
    return record;
}

}  // namespace ovelmere
