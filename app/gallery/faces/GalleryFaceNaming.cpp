/*
 * Saves names for the matches of a face search through the core and then offers to move faces that
 * stayed with other people. Both save methods report the same outcome: the results the core marked
 * "assigned", and whether a curation claim was refused. The offer method takes such results, asks
 * the user person by person, and sends each accepted move back through saveFaceSearchName, so a
 * move needs a claim like any other save. The methods are coroutines, and the object can be
 * destroyed while one waits, so each wait is followed by a check before members are used again.
 */
#include "app/gallery/faces/GalleryFaceNaming.h"

#include <algorithm>
#include <map>

#include "app/faces/FaceSearchMoveOffer.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The view is held by reference and must outlive this object. The offer method calls refreshShown
// without testing it, so it must hold a callable.
GalleryFaceNaming::GalleryFaceNaming(PhotosView& view, std::function<QCoro::Task<void>()> refreshShown, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_refreshShown(std::move(refreshShown))
{
}

QCoro::Task<FaceSearchNamesSaved> GalleryFaceNaming::saveFaceSearchNames(std::vector<FaceSearchGroupResult> groups,
                                                                        std::optional<std::string> typedName,
                                                                        double threshold)
{
    QPointer self(this);
    FaceSearchNamesSaved outcome;
    // This claim lives until the coroutine returns, so it spans all groups and the waits between
    // them. Without a lease set, saving goes ahead with no claim.
    const std::optional<CatalogueCurationLease::Claim> outer =
        m_lease ? m_lease->claim() : std::optional<CatalogueCurationLease::Claim>{};
    if (m_lease && !outer) {
        outcome.refused = true;
        co_return outcome;
    }
    for (FaceSearchGroupResult& group : groups) {
        std::optional<std::string> name;
        const auto* seed = std::get_if<FaceGroupSeed>(&group.first.subjectSeed);
        // The group's own name wins. The typed name serves only a search with a single group,
        // since with several nothing tells which subject it belongs to. An own name of blanks does
        // not fall back to the typed one: trimming leaves nothing and the group is skipped.
        if (seed && seed->persistenceName)
            name = seed->persistenceName;
        else if (groups.size() == 1)
            name = typedName;
        name = trimmedName(name);
        if (!name || group.second.empty())
            continue;
        const std::optional<CatalogueCurationLease::Claim> claim =
            m_lease ? m_lease->claim() : std::optional<CatalogueCurationLease::Claim>{};
        // A refusal here skips just this group, so an outcome can hold saved persons and still be
        // marked refused.
        if (m_lease && !claim) {
            outcome.refused = true;
            continue;
        }
        auto assigning = coreapi::assignFaceSearchMatchesToPerson(group.second, *name, kFaceEmbeddingModelVersion,
                                                                  kFaceCropRule, threshold,
                                                                  group.first.explicitSeedFaceObservationIDs);
        coreapi::PersonClusterAcceptResult result = co_await assigning;
        // The outcome lives in the coroutine, not in the object, so the saves made so far can
        // still be returned after the object is gone.
        if (!self)
            co_return outcome;
        // Any other status is shown with the core's message, and the loop goes on with the next
        // group.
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
    // Returns before a claim is taken, so with no name or no matches the outcome is empty but not
    // refused. Callers can tell this from a running backup or restore.
    if (!name || matches.empty())
        co_return outcome;
    const std::optional<CatalogueCurationLease::Claim> claim =
        m_lease ? m_lease->claim() : std::optional<CatalogueCurationLease::Claim>{};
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
    // Keeps the whole record of each face left behind, because the offer returns only face ids and
    // a move needs the match data again. If several results list one face, emplace keeps the first
    // record.
    std::map<int64_t, coreapi::FaceLeftWithOtherPersonRecord> leftByFace;
    for (const auto& result : saved) {
        for (const auto& left : result.leftWithOtherPeopleFaces)
            leftByFace.emplace(left.faceObservationId, left);
        // Faces the user searched with are added to the exclusions for all persons, before the
        // first offer is made.
        excludedFaceIDs.insert(result.explicitSeedCanonicalFaceObservationIds.begin(),
                               result.explicitSeedCanonicalFaceObservationIds.end());
    }
    // Saved persons of one name are offered together, and only names the user typed.
    std::vector<faces::FaceSearchSavedPerson> people;
    for (const auto& result : saved) {
        faces::FaceSearchSavedPerson person{.personID = result.personId, .personName = result.personName};
        for (const auto& left : result.leftWithOtherPeopleFaces)
            person.facesLeftWithOthers.push_back(left.faceObservationId);
        people.push_back(std::move(person));
    }
    // Merging comes first, so two saved results under one name lead to a single question. Names
    // whose key is not in offerNameKeys then drop out.
    const std::vector<faces::FaceSearchSavedPerson> offered =
        faces::keepSavedPeople(faces::mergeSavedPeopleByName(people), offerNameKeys);
    for (const faces::FaceSearchSavedPerson& person : offered) {
        if (person.facesLeftWithOthers.empty())
            continue;
        // Owners are read inside the loop, right before each question, because a move accepted for
        // an earlier person may have changed them.
        auto owning = coreapi::personAssignmentsForFaceObservations(person.facesLeftWithOthers);
        const std::vector<coreapi::PersonFaceAssignmentRecord> owners = co_await owning;
        if (!self)
            co_return;
        std::vector<faces::FaceLeftWithOwner> owned;
        for (const auto& owner : owners)
            owned.push_back({owner.faceObservationId, owner.personId, owner.personName});
        const std::optional<faces::FaceSearchMoveOffer> offer = faces::makeFaceSearchMoveOffer(
            person.personID, person.personName, person.facesLeftWithOthers, owned, excludedFaceIDs, QLocale());
        if (!offer)
            continue;
        // Declining leaves these faces alone and goes on to the next person. They are not added to
        // the exclusions, so a later person may still be offered them.
        if (!askGalleryAlert(m_view.window(), fromUtf8(offer->messageText), {}, QStringLiteral("Leave Them"),
                             fromUtf8(offer->moveButtonTitle)))
            continue;
        const std::string name = offer->targetName;
        const std::vector<int64_t>& movable = offer->faceObservationIDs;
        std::vector<coreapi::FaceSearchMatchRecord> matches;
        std::vector<int64_t> moved;
        // Rebuilds a match for each offered face from its stored record. A face without a record
        // is left out of both lists, which keeps matches and moved in step.
        for (int64_t face : movable) {
            const auto found = leftByFace.find(face);
            if (found == leftByFace.end())
                continue;
            matches.push_back({found->second.imageId, found->second.faceObservationId,
                               found->second.seedFaceObservationId, found->second.faceIndex, found->second.cosine});
            moved.push_back(face);
        }
        // The matches are handed over, but moved is copied, since it is needed again after the
        // save.
        auto saving = saveFaceSearchName(std::move(matches), name, threshold, moved);
        const FaceSearchNamesSaved result = co_await saving;
        if (!self)
            co_return;
        // A refusal ends the whole round, so the persons still to come are not asked about.
        if (result.refused) {
            showGalleryAlert(m_view.window(), QStringLiteral("Faces not moved"),
                             QStringLiteral("A backup or restore is running, so these faces keep their current names."));
            co_return;
        }
        // With nothing saved there is nothing to refresh. A failed assignment has already shown
        // its own alert in saveFaceSearchName.
        if (result.saved.empty())
            continue;
        // Keeps a face from being offered twice: if face 40 was left over for both Anna and Ben
        // and has just moved to Anna, Ben's offer leaves it out.
        excludedFaceIDs.insert(moved.begin(), moved.end());
        auto refining = m_refreshShown();
        co_await refining;
        if (!self)
            co_return;
        // Reloads the page the user has asked for, if one is pending, rather than pulling the view
        // back to the current one. This runs after the shown search has been refreshed.
        auto loading = m_view.loadPage(m_view.requestedPage().value_or(m_view.currentPage()));
        co_await loading;
        if (!self)
            co_return;
    }
}

}  // namespace ovelmere
