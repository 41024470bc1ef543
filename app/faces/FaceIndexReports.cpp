/*
 * Turns the results of a face index build into short codes and English text for the user.
 * workSetNote describes what the start of a build found, while outcomeTitle and outcomeNote
 * describe its end and rely on isSoundStoreStatus to tell a saved build from a failed one. The
 * functions keep no state, so the same arguments give the same text.
 */
#include "app/faces/FaceIndexReports.h"

namespace ovelmere::faces {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The views point at string literals and stay valid for the whole program. severityFromText
// accepts exactly these words, so a new severity needs an entry in both.
std::string_view severityText(FaceIndexLogReport::Severity severity)
{
    switch (severity) {
    case FaceIndexLogReport::Severity::info: return "info";
    case FaceIndexLogReport::Severity::warning: return "warning";
    case FaceIndexLogReport::Severity::error: return "error";
    }
    return "info";
}

std::optional<FaceIndexLogReport::Severity> severityFromText(std::string_view text)
{
    if (text == "info")
        return FaceIndexLogReport::Severity::info;
    if (text == "warning")
        return FaceIndexLogReport::Severity::warning;
    if (text == "error")
        return FaceIndexLogReport::Severity::error;
    return std::nullopt;
}

// "work_set_incomplete" passes too, so outcomeTitle can call a build complete although some
// catalog rows could not be read. The match is exact, and an unknown status is not sound.
bool isSoundStoreStatus(std::string_view status)
{
    return status == "stored" || status == "empty" || status == "up_to_date" || status == "work_set_incomplete";
}

std::string faceRecordCountPhrase(uint64_t count)
{
    return std::to_string(count) + " face record" + (count == 1 ? "" : "s");
}

std::string faceVectorCountPhrase(uint64_t count)
{
    return std::to_string(count) + " face vector" + (count == 1 ? "" : "s");
}

// WorkSetReady is the one state without a note, so both fields stay unset. With droppedRows at 1
// the message says "1 face record could not be read", with 0 or 2 it says "records".
WorkSetNote workSetNote(const FaceIndexWorkSetState& state)
{
    if (const auto* unreadable = std::get_if<WorkSetUnreadable>(&state))
        return {"work_set_unreadable", unreadableWorkSetText(unreadable->detail, unreadable->half)};
    if (const auto* incomplete = std::get_if<WorkSetIncomplete>(&state))
        return {"work_set_incomplete",
                "Everything the app could read is already indexed, but " + faceRecordCountPhrase(incomplete->droppedRows)
                    + " could not be read from the catalog, so the face recognition index may be incomplete."};
    if (std::holds_alternative<WorkSetUpToDate>(state))
        return {"up_to_date", "Face recognition index is already up to date."};
    return {};
}

// A reported half wins over the error text. An unset optional equals no string, so without a
// report, or with any other word, the error text decides.
UnreadableHalf unreadableHalf(const std::optional<std::string>& reported, const std::string& error)
{
    if (reported == "index")
        return UnreadableHalf::index;
    if (reported == "catalogue")
        return UnreadableHalf::catalogue;
    return unreadableHalfFromError(error);
}

// The part before the colon is not enough: face_embedding_missing_observations means the index
// when "embedding task" follows, and the catalogue for the other listed endings.
UnreadableHalf unreadableHalfFromError(std::string_view error)
{
    if (startsWith(error, "stored_face_embeddings:")
        || startsWith(error, "face_embedding_missing_observations: embedding task"))
        return UnreadableHalf::index;
    if (startsWith(error, "face_embedding_missing_observations: catalogue not initialized")
        || startsWith(error, "face_embedding_missing_observations: prepare")
        || startsWith(error, "face_embedding_missing_observations: query"))
        return UnreadableHalf::catalogue;
    return UnreadableHalf::indexOrCatalogue;
}

std::string unreadableWorkSetText(const std::string& detail, UnreadableHalf half)
{
    std::string sentence;
    switch (half) {
    case UnreadableHalf::index:
        sentence = "Ovelmere could not read the face recognition index, so no faces were embedded. This is not the same "
                   "as the index being up to date — the app does not know which faces are indexed.";
        break;
    case UnreadableHalf::catalogue:
        sentence = "Ovelmere could not read the face records in its catalog, so no faces were embedded. This is not the "
                   "same as the index being up to date — the app does not know which faces still need indexing.";
        break;
    case UnreadableHalf::indexOrCatalogue:
        sentence = "Ovelmere could not read the face recognition index or the face records in its catalog, so no faces "
                   "were embedded. This is not the same as the index being up to date — the app does not know which "
                   "faces are indexed.";
        break;
    }
    return sentence + " It will try again the next time the index builds.\n\n" + detail;
}

// A count of 1 gives "1 face was not added" and "try that face again"; 3 gives "3 faces were" and
// "try them again".
std::string modelUnavailableText(int64_t faceCount)
{
    const bool one = faceCount == 1;
    return "Ovelmere could not use face recognition during this build, so "
        + (one ? std::string("1 face was") : std::to_string(faceCount) + " faces were") + " not added. It will try "
        + (one ? "that face" : "them") + " again by itself, usually the next time Ovelmere opens.";
}

// A stop outranks the store status, so a cancelled build is titled as stopped even if saving
// failed, and outcomeNote then tells of the failure. "stored" with 2 faces lacking a model could
// not finish; with 0 it is complete.
std::string outcomeTitle(bool wasCancelled, std::string_view storeStatus, int64_t modelUnavailableFaceCount)
{
    if (wasCancelled)
        return "Face recognition index build stopped";
    if (storeStatus == "work_set_unreadable")
        return "Face recognition index couldn't be built";
    if (isSoundStoreStatus(storeStatus))
        return modelUnavailableFaceCount > 0 ? "Face recognition index build could not finish"
                                             : "Face recognition index build complete";
    return "Face recognition index build could not finish";
}

std::string outcomeNote(bool wasCancelled, std::string_view storeStatus, int64_t modelUnavailableFaceCount)
{
    // Tested before the stop, because the text for a stopped build says that everything embedded
    // is saved. An unreadable work set is let through, as no faces were embedded that could fail
    // to save.
    if (!isSoundStoreStatus(storeStatus) && storeStatus != "work_set_unreadable")
        return "Ovelmere could not save this build to the face recognition index, so none of the faces it embedded "
               "were indexed. It will try again the next time the index builds.\n\n";
    if (wasCancelled)
        return "You stopped this build, so it covered only part of the catalog. Everything it embedded is saved; the "
               "rest is picked up the next time the index builds.\n\n";
    if (modelUnavailableFaceCount < 1)
        return {};
    return modelUnavailableText(modelUnavailableFaceCount) + "\n\n";
}

}  // namespace ovelmere::faces
