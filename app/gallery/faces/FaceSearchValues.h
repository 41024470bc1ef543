#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QImage>
#include <QString>
#include <QUuid>

#include "app/collections/FaceSearchSubject.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Face data versions of the face service that travel with every face call.
inline constexpr const char* kFaceAnalysisVersion = "multi-subject-laplacian-v7";
// The face index's embedding model version (the face recognition net in the models folder).
inline constexpr const char* kFaceEmbeddingModelVersion = "1.7.15-onnx-fp32";
inline constexpr const char* kFaceCropRule = "expanded_square_v1";
// Reference faces sent to the core in one search call.
inline constexpr size_t kFaceSearchSeedBatch = 25;
inline constexpr uint32_t kPersonSeedLimit = 500;
// " · ": blank, middle dot, blank.
inline constexpr const char* kTitleSeparator = " \u00B7 ";

enum class FaceRecognitionSearchScope { currentView, allPhotos };
enum class FaceRecognitionMatchMode { any, all };
enum class FaceRecognitionSearchBreadth { wide, medium, narrow };

// The cosine threshold of a search and of its name save.
double faceSearchThreshold(FaceRecognitionSearchBreadth breadth);
// "Cosine threshold " and the breadth's threshold with two decimals (three where two would round it),
// a breadth choice's help.
QString faceSearchThresholdHelp(FaceRecognitionSearchBreadth breadth);
QString faceSearchScopeLabel(FaceRecognitionSearchScope scope);


// What a subject is called in a title (`FaceSearchSubjectQuery::displayTitle`).
std::string subjectSeedDisplayTitle(const FaceSearchSubjectSeed& seed, bool refusedWhileBusy);

// One subject of a face search.
struct FaceRecognitionSeedGroup {
    std::vector<int64_t> seedFaceObservationIDs{};
    bool isNamedPerson = false;
    FaceSearchSubjectSeed subjectSeed{};
    std::vector<int64_t> explicitSeedFaceObservationIDs{};
    bool operator==(const FaceRecognitionSeedGroup&) const = default;
};

// A face offered in the picker: a square crop of the cached thumbnail.
struct FaceRecognitionFaceCandidate {
    int64_t faceObservationID = 0;
    uint32_t faceIndex = 0;
    QImage image{};
    std::optional<int64_t> personID{};
    std::optional<std::string> personName{};
};

// What opens the face picker, and the choices a search started from it made.
struct FaceRecognitionPickerRequest {
    QUuid id = QUuid::createUuid();
    coreapi::ImageRecord record{};
    std::vector<FaceRecognitionFaceCandidate> candidates{};
    std::set<int64_t> initialSelectedFaceIDs{};
    FaceRecognitionSearchScope initialScope = FaceRecognitionSearchScope::allPhotos;
    FaceRecognitionMatchMode initialMatchMode = FaceRecognitionMatchMode::any;
    FaceRecognitionSearchBreadth initialSearchBreadth = FaceRecognitionSearchBreadth::medium;
    std::map<int64_t, std::string> initialNameByFaceID{};
};

// What the picker hands over on Search.
struct FacePickerChoice {
    std::vector<int64_t> faceObservationIDs{};
    FaceRecognitionSearchScope scope = FaceRecognitionSearchScope::allPhotos;
    FaceRecognitionMatchMode matchMode = FaceRecognitionMatchMode::any;
    FaceRecognitionSearchBreadth breadth = FaceRecognitionSearchBreadth::medium;
    std::optional<std::string> typedName{};
    std::map<int64_t, std::string> personNameByFaceID{};
    std::set<int64_t> typedNameFaceIDs{};
};

// A name trimmed of white space and line breaks at both ends; none when nothing is left.
std::optional<std::string> trimmedName(const std::optional<std::string>& name);
// The key names are compared by: words split at white space, joined with one blank, lower-cased.
std::string personNameKey(const std::string& name);

std::vector<int64_t> uniqueIDsPreservingOrder(const std::vector<int64_t>& ids);
// Each match's photo once, in the order of first appearance.
std::vector<int64_t> uniqueImageIDs(const std::vector<coreapi::FaceSearchMatchRecord>& matches);
// Consecutive batches of at most 25 ids, order kept.
std::vector<std::vector<int64_t>> referenceFaceBatches(const std::vector<int64_t>& ids);

// "Selected Face" without groups; one group's own title; else "3 People · All Together" or
// "5 Faces · Any Selected" (plain digits).
std::string faceSearchSubjectsTitle(const std::vector<FaceRecognitionSeedGroup>& groups, int64_t faceCount,
                                    bool matchAll, bool refusedWhileBusy);

// The title up to its last " · " (the whole title without one), " · ", the count grouped as the
// locale does, and "photo" or "photos".
std::string faceSearchTitleWithCount(const std::string& title, int64_t count);
// The title base with the count appended: base, " · ", count, "photo(s)".
std::string faceSearchTitleForBase(const std::string& base, int64_t count);

}  // namespace ovelmere
