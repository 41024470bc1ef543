#pragma once

#include <optional>
#include <string>
#include <variant>

namespace ovelmere {

// What a face search starts from: a group of faces the user chose, or a region drawn by hand.
struct FaceGroupSeed {
    std::optional<std::string> assignedPersonName{};  // the person the group is already assigned to
    std::optional<std::string> persistenceName{};     // the name the result is stored under
    bool matchedExistingPerson = false;
    bool operator==(const FaceGroupSeed&) const = default;
};
struct ManualRegionSeed {
    std::optional<std::string> typedName{};
    bool operator==(const ManualRegionSeed&) const = default;
};
using FaceSearchSubjectSeed = std::variant<FaceGroupSeed, ManualRegionSeed>;

// One search's subject and whether its request was refused while the application was busy.
struct FaceSearchSubjectQuery {
    FaceSearchSubjectSeed seed{};
    bool refusedWhileBusy = false;
    bool operator==(const FaceSearchSubjectQuery&) const = default;

    // The name to be stored (trimmed), else the assigned person as stored, else "Selected
    // Face"; a region's typed name (trimmed), else "Manual Face". A refused request shows only
    // names of people who already exist.
    std::string displayTitle() const;
};

}  // namespace ovelmere
