#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QLocale>
#include <QString>

namespace ovelmere::faces {

// One person a face search was saved under, with the faces the save left with other people.
struct FaceSearchSavedPerson {
    int64_t personID = 0;  // 0 or less: no stored person
    std::string personName{};
    std::vector<int64_t> facesLeftWithOthers{};
    bool operator==(const FaceSearchSavedPerson&) const = default;
};

struct FaceLeftWithOwner {
    int64_t faceObservationID = 0;
    int64_t ownerPersonID = 0;
    std::string ownerName{};
    bool operator==(const FaceLeftWithOwner&) const = default;
};

// The offer to move the faces left with other people to the saved person.
struct FaceSearchMoveOffer {
    std::string targetName{};
    std::vector<int64_t> faceObservationIDs{};
    std::string messageText{};
    std::string moveButtonTitle{};
    bool operator==(const FaceSearchMoveOffer&) const = default;
};

// Words split at Unicode white space, joined with one blank, lower-cased.
std::string personNameKey(const std::string& name);
// Entries with equal keys folded: faces united in order; the first positive id gives id and name,
// else the last entry does. Entries whose key is empty are dropped.
std::vector<FaceSearchSavedPerson> mergeSavedPeopleByName(const std::vector<FaceSearchSavedPerson>& people);
std::vector<FaceSearchSavedPerson> keepSavedPeople(const std::vector<FaceSearchSavedPerson>& people,
                                                   const std::set<std::string>& nameKeys);
// (owner name, face count) per owner id: most faces first, then by name as file names sort, then id.
std::vector<std::pair<std::string, int64_t>> ownerGroups(const std::vector<FaceLeftWithOwner>& owners);
QString formattedFaceCount(int64_t count, const QLocale& locale);
std::string moveOfferMessage(int64_t count, const std::vector<std::pair<std::string, int64_t>>& groups,
                             const QLocale& locale);
// None when every face is the target's already, explicitly chosen, or has no owner record.
std::optional<FaceSearchMoveOffer> makeFaceSearchMoveOffer(int64_t targetPersonID, const std::string& targetName,
                                                           const std::vector<int64_t>& faceObservationIDs,
                                                           const std::vector<FaceLeftWithOwner>& owners,
                                                           const std::set<int64_t>& explicitFaceObservationIDs,
                                                           const QLocale& locale);

}  // namespace ovelmere::faces
