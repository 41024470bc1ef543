/*
 * Writes the names given to face-search results through the core, and offers to move matching
 * faces that belong to someone else. Both save methods claim the lease first, send the matches to
 * the core and sort the answer: an "assigned" result goes into the outcome, others raise an alert.
 * `offerToMoveFacesNamedAsOthers` takes such saved results, asks once per name and saves through
 * `saveFaceSearchName`. The methods are coroutines, so after an await they check that the object
 * still exists before using a member.
 */
#include "app/gallery/GalleryFaceNaming.h"

#include <algorithm>
#include <map>

#include "app/gallery/GalleryAlerts.h"
#include "app/gallery/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

GalleryFaceNaming::GalleryFaceNaming(PhotosView& view, std::function<QCoro::Task<void>()> refreshShown, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_refreshShown(std::move(refreshShown))
{
}

// Parameters are taken by value because the coroutine's frame then owns them across awaits; what a
// reference points to could be gone by then.
QCoro::Task<FaceSearchNamesSaved> GalleryFaceNaming::saveFaceSearchNames(std::vector<FaceSearchGroupResult> groups,
                                                                        std::optional<std::string> typedName,
                                                                        double threshold)
{
    QPointer self(this);
    FaceSearchNamesSaved outcome;
    // Held until the coroutine ends, so the count of open claims stays above zero between groups
    // as well. With no lease set, the work goes on without claims.
    const std::optional<GalleryCurationLease::Claim> outer =
        m_lease ? m_lease->claim() : std::optional<GalleryCurationLease::Claim>{};
    if (m_lease && !outer) {
        outcome.refused = true;
        co_return outcome;
    }
    for (FaceSearchGroupResult& group : groups) {
        std::optional<std::string> name;
        const auto* seed = std::get_if<FaceGroupSeed>(&group.first.subjectSeed);
        // A seed that carries its own name wins over the typed one, and the typed name is used
        // only for a single group. With two unnamed groups neither is saved, whatever was typed.
        if (seed && seed->persistenceName)
            name = seed->persistenceName;
        else if (groups.size() == 1)
            name = typedName;
        name = trimmedName(name);
        if (!name || group.second.empty())
            continue;
        // Each group claims again: a backup that starts during an earlier await leaves the outer
        // claim open but stops the groups still to come. Groups saved before it stay in the
        // outcome beside `refused`.
        const std::optional<GalleryCurationLease::Claim> claim =
            m_lease ? m_lease->claim() : std::optional<GalleryCurationLease::Claim>{};
        if (m_lease && !claim) {
            outcome.refused = true;
            continue;
        }
        auto assigning = coreapi::assignFaceSearchMatchesToPerson(group.second, *name, kFaceEmbeddingModelVersion,
                                                                  kFaceCropRule, threshold,
                                                                  group.first.explicitSeedFaceObservationIDs);
        coreapi::PersonClusterAcceptResult result = co_await assigning;
        if (!self)
            co_return outcome;
        if (result.status == "assigned")
            outcome.saved.push_back(std::move(result));
        else
            showGalleryAlert(m_view.window(), QStringLiteral("Could not save face-search name"), fromUtf8(result.message));
    }
    co_return outcome;
}

QCoro::Task<FaceSearchNamesSaved> GalleryFaceNaming::saveFaceSearchName(
    std::vector<coreapi::FaceSearchMatchRecord> matches, std::optional<std::string> name, double threshold,
    std::vector<int64_t> explicitSeedFaceObservationIDs)
{
    QPointer self(this);
    FaceSearchNamesSaved outcome;
    name = trimmedName(name);
    // Having nothing to save is no refusal: this returns before a claim is asked for, so the user
    // is not told about a backup.
    if (!name || matches.empty())
        co_return outcome;
    const std::optional<GalleryCurationLease::Claim> claim =
        m_lease ? m_lease->claim() : std::optional<GalleryCurationLease::Claim>{};
    if (m_lease && !claim) {
        outcome.refused = true;
        co_return outcome;
    }
    auto assigning = coreapi::assignFaceSearchMatchesToPerson(std::move(matches), *name, kFaceEmbeddingModelVersion,
                                                              kFaceCropRule, threshold,
                                                              std::move(explicitSeedFaceObservationIDs));
    coreapi::PersonClusterAcceptResult result = co_await assigning;
    if (!self)
        co_return outcome;
    if (result.status == "assigned")
        outcome.saved.push_back(std::move(result));
    else
        showGalleryAlert(m_view.window(), QStringLiteral("Could not save face-search name"), fromUtf8(result.message));
    co_return outcome;
}

QCoro::Task<void> GalleryFaceNaming::offerToMoveFacesNamedAsOthers(std::vector<coreapi::PersonClusterAcceptResult> saved,
                                                                   std::set<int64_t> excludedFaceIDs,
                                                                   std::set<std::string> offerNameKeys, double threshold)
{
    QPointer self(this);
    std::map<int64_t, coreapi::FaceLeftWithOtherPersonRecord> leftByFace;
    for (const auto& result : saved) {
        for (const auto& left : result.leftWithOtherPeopleFaces)
            leftByFace.emplace(left.faceObservationId, left);
        // The explicit seeds of each saved result are left out of every offer, those for other
        // names included.
        excludedFaceIDs.insert(result.explicitSeedCanonicalFaceObservationIds.begin(),
                               result.explicitSeedCanonicalFaceObservationIds.end());
    }
    // Saved persons of one name are offered together, and only names the user typed.
    std::vector<std::pair<std::string, std::vector<int64_t>>> persons;
    for (const auto& result : saved) {
        const std::string key = personNameKey(result.personName);
        if (!offerNameKeys.contains(key))
            continue;
        // Results whose names have the same key share one entry under the first spelling. Left
        // faces 4, 7 and 7, 9 become 4, 7, 7, 9 here, and 4, 7, 9 once duplicates are dropped.
        auto same = std::find_if(persons.begin(), persons.end(),
                                 [&key](const auto& person) { return personNameKey(person.first) == key; });
        if (same == persons.end())
            same = persons.insert(persons.end(), {result.personName, {}});
        for (const auto& left : result.leftWithOtherPeopleFaces)
            same->second.push_back(left.faceObservationId);
    }
    for (auto& [name, faces] : persons) {
        faces = uniqueIDsPreservingOrder(faces);
        if (faces.empty())
            continue;
        // The owners are looked up now, as saves made since `saved` was filled, such as a move for
        // an earlier name, may have changed them.
        auto owning = coreapi::personAssignmentsForFaceObservations(faces);
        const std::vector<coreapi::PersonFaceAssignmentRecord> owners = co_await owning;
        if (!self)
            co_return;
        std::vector<int64_t> movable;
        // A face counts only if it is not excluded and its present owner has a different name key,
        // so one that already belongs to this name is not offered.
        for (const auto& owner : owners)
            if (!excludedFaceIDs.contains(owner.faceObservationId) &&
                personNameKey(owner.personName) != personNameKey(name))
                movable.push_back(owner.faceObservationId);
        movable = uniqueIDsPreservingOrder(movable);
        if (movable.empty())
            continue;
        const QString quoted = QStringLiteral("“") + fromUtf8(name) + QStringLiteral("”");
        const QString message = movable.size() == 1
                                    ? QStringLiteral("1 face that matches %1 is named as someone else.").arg(quoted)
                                    : QStringLiteral("%1 faces that match %2 are named as other people.")
                                          .arg(movable.size())
                                          .arg(quoted);
        if (!askGalleryAlert(m_view.window(), message, {}, QStringLiteral("Leave Them"),
                             QStringLiteral("Move to ") + quoted))
            continue;
        std::vector<coreapi::FaceSearchMatchRecord> matches;
        std::vector<int64_t> moved;
        for (int64_t face : movable) {
            const auto found = leftByFace.find(face);
            if (found == leftByFace.end())
                continue;
            matches.push_back({found->second.imageId, found->second.faceObservationId,
                               found->second.seedFaceObservationId, found->second.faceIndex, found->second.cosine});
            // `moved` gets just the faces that have a match record, and is passed on as the
            // explicit seeds of the save.
            moved.push_back(face);
        }
        auto saving = saveFaceSearchName(std::move(matches), name, threshold, moved);
        const FaceSearchNamesSaved result = co_await saving;
        if (!self)
            co_return;
        if (result.refused) {
            showGalleryAlert(m_view.window(), QStringLiteral("Faces not moved"),
                             QStringLiteral("A backup or restore is running, so these faces keep their current names."));
            co_return;
        }
        // `saveFaceSearchName` has already shown an alert if the core turned the save down, so the
        // loop just goes on.
        if (result.saved.empty())
            continue;
        // Without this, a face that matches two people could be moved to the first and then be
        // offered to the second.
        excludedFaceIDs.insert(moved.begin(), moved.end());
        auto refining = m_refreshShown();
        co_await refining;
        if (!self)
            co_return;
        // The shown search is refreshed before the page is loaded. A page already requested takes
        // precedence over the current one, so the reload does not pull the user back.
        auto loading = m_view.loadPage(m_view.requestedPage().value_or(m_view.currentPage()));
        co_await loading;
        if (!self)
            co_return;
    }
}

}  // namespace ovelmere
