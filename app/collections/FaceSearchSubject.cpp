/*
 * Chooses the title of a face search from its seed, its names and whether the request was refused.
 */
#include "app/collections/FaceSearchSubject.h"

#include <QString>

namespace ovelmere {
namespace {

std::string trimmed(const std::optional<std::string>& text)
{
    return text ? QString::fromStdString(*text).trimmed().toStdString() : std::string();
}

}  // namespace

std::string FaceSearchSubjectQuery::displayTitle() const
{
    if (const auto* group = std::get_if<FaceGroupSeed>(&seed)) {
        const std::string name = trimmed(group->persistenceName);
        // A refused request for the new name "Ana" shows "Selected Face"; with
        // matchedExistingPerson set it shows "Ana".
        if (!name.empty())
            return refusedWhileBusy && !group->matchedExistingPerson ? "Selected Face" : name;
        return group->assignedPersonName.value_or("Selected Face");
    }
    const std::string name = trimmed(std::get<ManualRegionSeed>(seed).typedName);
    return !name.empty() && !refusedWhileBusy ? name : "Manual Face";
}

}  // namespace ovelmere
