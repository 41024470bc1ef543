/*
 * Runs face searches for the gallery, seeded either by faces chosen in the picker or by a region
 * marked on one photo, and turns the matches into the list of photos the gallery shows. Both
 * routes take a run token from m_progress, settle the candidate photos, query the core through
 * m_core, save names through m_naming and finish in presentFaceSearchResults. The shown results,
 * their refined subset and the title live in the view's tab state, where a present title marks a
 * face search as active. m_basis records which results and find query the refined subset was
 * derived from. The work is done in coroutines that hold a QPointer to this object, because it can
 * be destroyed while they are suspended.
 */
#include "app/gallery/faces/GalleryFaceSearch.h"

#include <algorithm>
#include <limits>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/faces/FaceCrop.h"
#include "app/faces/FaceRegionEmbedding.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// A cache miss and a raster that converts to a null image both come back as nullopt, so callers
// have one failure to test before they crop or show the picture.
std::optional<QImage> cachedThumbnail(const std::string& path)
{
    std::optional<platform::RasterImage> raster = ThumbnailCacheBuilder::loadCachedThumbnail(path);
    if (!raster)
        return std::nullopt;
    QImage image = GalleryThumbnailLoader::toQImage(std::move(*raster));
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

// Binds the core searches to the model version and crop rule used here, so the search code
// supplies only seeds or a vector, candidates and a threshold. The calls are held as function
// members, and runManualRegionFaceSearch accepts embedRegion being unset.
FaceSearchCore FaceSearchCore::core()
{
    FaceSearchCore core;
    core.searchSeeds = [](std::vector<int64_t> seeds, std::vector<int64_t> candidates,
                          std::vector<coreapi::FaceSearchMatchRecord> prior, double threshold) {
        // The prior matches go in with each batch of seeds, and the caller replaces its list with
        // what comes back, which is how a group split over several batches ends with one match
        // list.
        return coreapi::faceEmbeddingSearchRefineChecked(std::move(seeds), std::move(candidates),
                                                         kFaceEmbeddingModelVersion, kFaceCropRule, 0, std::move(prior),
                                                         threshold);
    };
    core.searchVector = [](std::vector<float> vector, std::vector<int64_t> candidates, double threshold) {
        return coreapi::faceEmbeddingSearchVectorRefineChecked(std::move(vector), std::move(candidates),
                                                               kFaceEmbeddingModelVersion, kFaceCropRule, 0, threshold);
    };
    // The net runs off the window's thread; the picture is the cached thumbnail the sheet showed.
    core.embedRegion = [](QImage picture, QRectF box) -> QCoro::Task<std::optional<std::vector<float>>> {
        // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
        auto work = QtConcurrent::run([picture = std::move(picture), box] { return faces::embedFaceRegion(picture, box); });
        co_return co_await work;
    };
    return core;
}

// The naming helper gets a callback that derives the refinement again on this object. It is
// created as a child of this object, so Qt deletes it along with its owner and the captured
// pointer does not outlive what it points to.
GalleryFaceSearch::GalleryFaceSearch(PhotosView& view, platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_preferences(preferences)
    , m_core(FaceSearchCore::core())
    , m_naming(new GalleryFaceNaming(view, [this] { return deriveFaceSearchRefinement(); }, this))
{
}

void GalleryFaceSearch::setCurationLease(CatalogueCurationLease* lease)
{
    m_naming->setCurationLease(lease);
}

void GalleryFaceSearch::setPickerRequest(std::optional<FaceRecognitionPickerRequest> request)
{
    m_pickerRequest = std::move(request);
    emit pickerRequestChanged();
}

void GalleryFaceSearch::cancelFacePicker()
{
    setPickerRequest(std::nullopt);
}

void GalleryFaceSearch::reopenFacePicker(const FaceRecognitionPickerRequest& request)
{
    setPickerRequest(request);
}

// Closes the picker and starts the search, while preparing a request that would reopen the picker
// with the same faces, scope, match mode, breadth and names. That request becomes the active one
// only if the search succeeds.
void GalleryFaceSearch::startFaceSearchFromPicker(FacePickerChoice choice, FaceRecognitionPickerRequest request)
{
    FaceRecognitionPickerRequest next = std::move(request);
    // A fresh id keeps the request stored for later distinct from the one being closed.
    next.id = QUuid::createUuid();
    next.initialSelectedFaceIDs = std::set<int64_t>(choice.faceObservationIDs.begin(), choice.faceObservationIDs.end());
    next.initialScope = choice.scope;
    next.initialMatchMode = choice.matchMode;
    next.initialSearchBreadth = choice.breadth;
    next.initialNameByFaceID = choice.personNameByFaceID;
    setPickerRequest(std::nullopt);
    // The choice may be moved only now, after its fields were copied into next. The returned task
    // is not awaited: a QCoro task starts at once and keeps running after its handle is dropped.
    runPickerSearch(std::move(choice), std::move(next));
}

QCoro::Task<void> GalleryFaceSearch::runPickerSearch(FacePickerChoice choice, FaceRecognitionPickerRequest next)
{
    QPointer self(this);
    auto running = runFaceSearch(std::move(choice));
    const bool shown = co_await running;
    // A search that failed, was stopped or was overtaken returns false, which leaves the
    // previously stored picker request as it was.
    if (self && shown) {
        m_activePickerRequest = std::move(next);
        emit faceSearchChanged();
    }
}

// A newer search may have begun while this one was suspended. Checking the token first keeps a
// late finisher from wiping the progress of the search that replaced it.
void GalleryFaceSearch::resetIfCurrent(FaceRecognitionSearchProgress::Run run)
{
    if (m_progress.isCurrent(run))
        m_progress.reset();
}

// Says whether the run may go on, and also acts on a stop: when one was requested, the progress is
// reset here, so the caller only has to return. An overtaken run returns false without touching
// progress, since that now belongs to another run.
bool GalleryFaceSearch::stillRunning(FaceRecognitionSearchProgress::Run run)
{
    if (!m_progress.isCurrent(run))
        return false;
    if (m_progress.stopRequested()) {
        m_progress.reset();
        return false;
    }
    return true;
}

// Has three outcomes that callers must keep apart. An empty list for allPhotos means the whole
// catalogue, an empty list for another scope means there is nothing to search, and nullopt ends
// the search without results.
QCoro::Task<std::optional<std::vector<int64_t>>> GalleryFaceSearch::candidateIDs(FaceRecognitionSearchScope scope)
{
    if (scope == FaceRecognitionSearchScope::allPhotos)
        co_return std::vector<int64_t>{};
    auto reading = m_view.currentGalleryScopeImageIDs();
    co_return co_await reading;
}

// Returns true only after the results have been presented. The choice is taken by value because it
// has to survive the suspensions below.
QCoro::Task<bool> GalleryFaceSearch::runFaceSearch(FacePickerChoice choice)
{
    if (choice.faceObservationIDs.empty())
        co_return false;
    QPointer self(this);
    // The token is taken before the first suspension, so a second search started during the
    // lookups makes this one stale and its later checks notice.
    const FaceRecognitionSearchProgress::Run run = m_progress.begin();
    auto grouping = makeFaceRecognitionSeedGroups(choice.faceObservationIDs, choice.personNameByFaceID);
    std::vector<FaceRecognitionSeedGroup> groups = co_await grouping;
    if (!self)
        co_return false;
    if (groups.empty()) {
        resetIfCurrent(run);
        co_return false;
    }
    auto scoping = candidateIDs(choice.scope);
    std::optional<std::vector<int64_t>> candidates = co_await scoping;
    if (!self)
        co_return false;
    if (!candidates) {
        resetIfCurrent(run);
        co_return false;
    }
    // Computed as a separate statement because choice is moved in the argument list below, where
    // the order of evaluation is not fixed.
    const QString label = faceSearchScopeLabel(choice.scope);
    auto comparing = runOverSeedGroups(std::move(groups), std::move(*candidates), label, std::move(choice), run);
    co_return co_await comparing;
}

// Searches the groups one after another, combines their photos by union or intersection, saves
// names, then presents. Names are saved before presenting because the title depends on which names
// were saved or refused.
QCoro::Task<bool> GalleryFaceSearch::runOverSeedGroups(std::vector<FaceRecognitionSeedGroup> groups,
                                                       std::vector<int64_t> candidates, QString scopeLabel,
                                                       FacePickerChoice choice, FaceRecognitionSearchProgress::Run run)
{
    QPointer self(this);
    const double threshold = faceSearchThreshold(choice.breadth);
    const bool matchAll = choice.matchMode == FaceRecognitionMatchMode::all;
    // Progress counts seed faces, not groups: groups with 5 and 1 seeds give a total of 6, and a
    // finished batch of 5 advances it by 5.
    int64_t total = 0;
    for (const FaceRecognitionSeedGroup& group : groups)
        total += static_cast<int64_t>(group.seedFaceObservationIDs.size());
    m_progress.beginComparing(run, total);

    // The core reads an empty candidate list as the whole catalogue: a current view holding no
    // photos has nothing to search, so its groups find nothing.
    const bool emptyView = choice.scope == FaceRecognitionSearchScope::currentView && candidates.empty();
    std::vector<FaceSearchGroupResult> searched;
    std::set<int64_t> running;
    for (size_t index = 0; index < groups.size(); ++index) {
        std::vector<coreapi::FaceSearchMatchRecord> matches;
        std::vector<std::vector<int64_t>> batches;
        if (!emptyView)
            batches = referenceFaceBatches(groups[index].seedFaceObservationIDs);
        for (std::vector<int64_t>& batch : batches) {
            // A stop takes effect between batches. A batch already handed to the core is awaited
            // to its end first.
            if (!stillRunning(run))
                co_return false;
            // Read before the batch is moved into the call, since a moved-from vector no longer
            // tells its size reliably.
            const auto size = static_cast<int64_t>(batch.size());
            auto searching = m_core.searchSeeds(std::move(batch), candidates, std::move(matches), threshold);
            coreapi::FaceEmbeddingSearchResult result = co_await searching;
            if (!self)
                co_return false;
            // One failed batch ends the whole search, including groups already compared. Showing
            // the partial matches would present an unanswered question as an answer, so the user
            // gets an alert instead.
            if (!result.ok) {
                showFaceSearchCouldNotRunAlert(result.errorMessage);
                resetIfCurrent(run);
                co_return false;
            }
            m_progress.advance(run, size);
            matches = std::move(result.matches);
        }
        if (matchAll) {
            std::set<int64_t> found;
            for (const coreapi::FaceSearchMatchRecord& match : matches)
                found.insert(match.imageId);
            // The first group fills the set rather than being intersected with it, because
            // intersecting with the initial empty set would lose everything. With photos {1,2,3}
            // from the first group and {2,3,9} from the second, running becomes {2,3}.
            if (index == 0) {
                running = std::move(found);
            } else {
                std::set<int64_t> both;
                std::set_intersection(running.begin(), running.end(), found.begin(), found.end(),
                                      std::inserter(both, both.begin()));
                running = std::move(both);
            }
        }
        // The group is copied, not moved, because the title and the name keys below still read
        // groups.
        searched.emplace_back(groups[index], std::move(matches));
        // Once no photo holds all the subjects so far, further groups cannot add one back. The
        // groups after this point are not searched and have no entry in searched.
        if (matchAll && running.empty())
            break;
    }

    std::vector<int64_t> resultIDs;
    // With a single group the intersection would equal its own photos, so it shares the match-any
    // path.
    if (groups.size() == 1 || !matchAll) {
        std::vector<coreapi::FaceSearchMatchRecord> all;
        for (const FaceSearchGroupResult& group : searched)
            all.insert(all.end(), group.second.begin(), group.second.end());
        resultIDs = uniqueImageIDs(all);
    } else {
        resultIDs.assign(running.begin(), running.end());
        // Names are saved from these match lists, so matches in photos that lack one of the other
        // subjects are removed first. With running at {2,3}, a match in photo 9 is dropped and is
        // not passed on for naming.
        for (FaceSearchGroupResult& group : searched)
            std::erase_if(group.second, [&running](const auto& match) { return !running.contains(match.imageId); });
    }

    // The last place a stop is honoured. From here on names get written, and the run carries on to
    // presentation even if a stop is requested.
    if (!stillRunning(run))
        co_return false;
    m_progress.beginFinishing(run);
    auto saving = m_naming->saveFaceSearchNames(searched, choice.typedName, threshold);
    FaceSearchNamesSaved names = co_await saving;
    if (!self)
        co_return false;
    m_progress.complete(run);

    std::string subject = faceSearchSubjectsTitle(groups, static_cast<int64_t>(choice.faceObservationIDs.size()),
                                                  matchAll, names.refused);
    // A lone subject is titled by the name actually saved, then by the typed name unless saving
    // was refused, and otherwise keeps the general subject title.
    if (groups.size() == 1) {
        if (!names.saved.empty())
            subject = names.saved.front().personName;
        else if (std::optional<std::string> typed = trimmedName(choice.typedName); typed && !names.refused)
            subject = *typed;
    }
    const std::string title = scopeLabel.toStdString() + kTitleSeparator + subject;
    // Input for the move offer below. The explicit faces of each face group with a persistence
    // name are collected, but the name's key is added only if one of those faces is listed in
    // typedNameFaceIDs, so a name that came along without being typed does not widen the offer.
    std::set<int64_t> explicitSeeds;
    std::set<std::string> nameKeys;
    for (const FaceRecognitionSeedGroup& group : groups) {
        const auto* seed = std::get_if<FaceGroupSeed>(&group.subjectSeed);
        if (!seed || !seed->persistenceName)
            continue;
        explicitSeeds.insert(group.explicitSeedFaceObservationIDs.begin(), group.explicitSeedFaceObservationIDs.end());
        const bool typed = std::any_of(group.explicitSeedFaceObservationIDs.begin(),
                                       group.explicitSeedFaceObservationIDs.end(),
                                       [&choice](int64_t id) { return choice.typedNameFaceIDs.contains(id); });
        if (typed)
            nameKeys.insert(personNameKey(*seed->persistenceName));
    }
    // Presented before the move offer, so the matching photos are already in the gallery when the
    // user is asked about them.
    auto presenting = presentFaceSearchResults(std::move(resultIDs), title);
    co_await presenting;
    if (!self)
        co_return false;
    auto offering = m_naming->offerToMoveFacesNamedAsOthers(std::move(names.saved), std::move(explicitSeeds), std::move(nameKeys),
                                                  threshold);
    co_await offering;
    if (!self)
        co_return false;
    resetIfCurrent(run);
    co_return true;
}

// Builds what the search compares against: a group per distinct picked face, except that faces
// already assigned to the same person collapse into the first one. A typed name is resolved
// through personNameKey, and a known person contributes their stored seed faces next to the picked
// face. A non-empty input gives at least one group.
QCoro::Task<std::vector<FaceRecognitionSeedGroup>> GalleryFaceSearch::makeFaceRecognitionSeedGroups(
    std::vector<int64_t> faceIDs, std::map<int64_t, std::string> nameByFaceID)
{
    std::vector<FaceRecognitionSeedGroup> groups;
    if (faceIDs.empty())
        co_return groups;
    auto assigning = coreapi::personAssignmentsForFaceObservations(faceIDs);
    const std::vector<coreapi::PersonFaceAssignmentRecord> assignments = co_await assigning;
    std::map<int64_t, coreapi::PersonFaceAssignmentRecord> assignmentByFace;
    for (const auto& assignment : assignments)
        assignmentByFace.emplace(assignment.faceObservationId, assignment);

    // Keys of the usable typed names. When there are none, the person summaries are not fetched at
    // all.
    std::set<std::string> typedKeys;
    for (const auto& [face, name] : nameByFaceID)
        if (std::optional<std::string> trimmed = trimmedName(name))
            typedKeys.insert(personNameKey(*trimmed));
    std::map<std::string, coreapi::PersonSummaryRecord> personByKey;
    if (!typedKeys.empty()) {
        auto summarizing = coreapi::personSummaries();
        // If two people share a key, emplace keeps the first one returned, and later lookups
        // resolve to that person.
        for (const coreapi::PersonSummaryRecord& person : co_await summarizing)
            if (const std::string key = personNameKey(person.personName); typedKeys.contains(key))
                personByKey.emplace(key, person);
    }

    // Puts the picked face ahead of the person's stored seeds and then removes repeats: face 7
    // with fetched seeds 4, 7 and 9 starts as 7, 4, 7, 9. The lambda captures nothing, so the
    // coroutine depends only on parameters held in its own frame.
    auto seedsOf = [](int64_t face, int64_t personID) -> QCoro::Task<std::vector<int64_t>> {
        auto fetching = coreapi::personSearchSeedFaceObservationIds(personID, kPersonSeedLimit);
        std::vector<int64_t> seeds{face};
        for (int64_t id : co_await fetching)
            seeds.push_back(id);
        co_return uniqueIDsPreservingOrder(seeds);
    };

    std::set<int64_t> seenFaces;
    std::set<int64_t> ownPersons;
    for (int64_t face : faceIDs) {
        // A face listed twice would otherwise be searched twice and counted as two subjects.
        if (!seenFaces.insert(face).second)
            continue;
        const auto named = nameByFaceID.find(face);
        const std::optional<std::string> typed =
            named == nameByFaceID.end() ? std::nullopt : trimmedName(named->second);
        std::optional<coreapi::PersonSummaryRecord> matched;
        if (typed)
            if (const auto found = personByKey.find(personNameKey(*typed)); found != personByKey.end())
                matched = found->second;
        const auto assigned = assignmentByFace.find(face);
        FaceRecognitionSeedGroup group;
        group.explicitSeedFaceObservationIDs = {face};
        if (assigned != assignmentByFace.end()) {
            const coreapi::PersonFaceAssignmentRecord& owner = assigned->second;
            group.isNamedPerson = true;
            // No typed name, or one equal by key to the current owner's, means the face stands for
            // its owner. If faces 7 and 8 both belong to person 3, 7 makes the group and 8 is
            // skipped, since a second group would search the same person again.
            if (!typed || personNameKey(*typed) == personNameKey(owner.personName)) {
                if (!ownPersons.insert(owner.personId).second)
                    continue;
                auto fetching = seedsOf(face, owner.personId);
                group.seedFaceObservationIDs = co_await fetching;
                group.subjectSeed = FaceGroupSeed{owner.personName, typed, true};
            } else if (matched) {
                // The typed name belongs to a different known person, so that person's seeds are
                // used even though the face is assigned to the owner. The owner's name still goes
                // into the subject seed.
                auto fetching = seedsOf(face, matched->personId);
                group.seedFaceObservationIDs = co_await fetching;
                group.subjectSeed = FaceGroupSeed{owner.personName, typed, true};
            } else {
                // The typed name matches nobody known. The owner's seeds would search for the
                // person the user just typed over, so only the face itself is used.
                group.seedFaceObservationIDs = {face};
                group.subjectSeed = FaceGroupSeed{owner.personName, typed, false};
            }
        } else if (matched) {
            // An unassigned face typed with a known name borrows that person's seeds. There is no
            // owner name to pass on.
            group.isNamedPerson = true;
            auto fetching = seedsOf(face, matched->personId);
            group.seedFaceObservationIDs = co_await fetching;
            group.subjectSeed = FaceGroupSeed{std::nullopt, typed, true};
        } else {
            // No person to borrow seeds from, so the face searches alone and counts as a named
            // person only if a name was typed.
            group.isNamedPerson = typed.has_value();
            group.seedFaceObservationIDs = {face};
            group.subjectSeed = FaceGroupSeed{std::nullopt, typed, false};
        }
        groups.push_back(std::move(group));
    }
    co_return groups;
}

// The order of steps matters. Sorting precedes collapsing because collapsing keeps the first
// member of each stack in list order, and the refinement follows applyFaceSearchResults because it
// reads the title and result ids stored there. The page is loaded last, when the state is
// complete.
QCoro::Task<void> GalleryFaceSearch::presentFaceSearchResults(std::vector<int64_t> imageIDs, std::string titleBase)
{
    QPointer self(this);
    auto partnering = coreapi::photoIdsWithRawPartners(std::move(imageIDs), m_preferences.boolValue("showRawJpegPairsAsOne"));
    std::vector<int64_t> ids = co_await partnering;
    if (!self)
        co_return;
    auto ordering = faceSearchDisplayOrder(std::move(ids));
    ids = co_await ordering;
    if (!self)
        co_return;
    auto collapsing = collapseFaceSearchSimilarStacks(std::move(ids));
    ids = co_await collapsing;
    if (!self)
        co_return;
    applyFaceSearchResults(std::move(ids), titleBase);
    auto refining = deriveFaceSearchRefinement();
    co_await refining;
    if (!self)
        co_return;
    auto loading = m_view.loadPage(1);
    co_await loading;
}

// Sorts newest first and returns every id it was given, including those for which no image record
// came back.
QCoro::Task<std::vector<int64_t>> GalleryFaceSearch::faceSearchDisplayOrder(std::vector<int64_t> ids)
{
    if (ids.size() < 2)
        co_return ids;
    std::map<int64_t, int64_t> rank;
    // The position in the incoming list is the final tie-breaker, so photos with identical times
    // come out in a repeatable order although std::sort is not stable.
    for (size_t index = 0; index < ids.size(); ++index)
        rank.emplace(ids[index], static_cast<int64_t>(index));
    auto reading = coreapi::getImagesForIds(ids);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    auto rankOf = [&rank](int64_t id) {
        const auto found = rank.find(id);
        return found == rank.end() ? std::numeric_limits<int64_t>::max() : found->second;
    };
    std::sort(records.begin(), records.end(), [&rankOf](const coreapi::ImageRecord& a, const coreapi::ImageRecord& b) {
        // Photos with a capture time precede those without one. Among dated photos the later comes
        // first, and ties, like two undated photos, fall through to the created timestamp and then
        // to the original position.
        if (a.captureDatetime.has_value() != b.captureDatetime.has_value())
            return a.captureDatetime.has_value();
        if (a.captureDatetime && *a.captureDatetime != *b.captureDatetime)
            return *a.captureDatetime > *b.captureDatetime;
        if (a.createdTimestamp != b.createdTimestamp)
            return a.createdTimestamp > b.createdTimestamp;
        return rankOf(a.id) < rankOf(b.id);
    });
    std::vector<int64_t> ordered;
    std::set<int64_t> found;
    for (const coreapi::ImageRecord& record : records)
        if (found.insert(record.id).second)
            ordered.push_back(record.id);
    // Ids without a record go to the end in their original order, so a failed lookup does not
    // silently shrink the result.
    for (int64_t id : ids)
        if (!found.contains(id))
            ordered.push_back(id);
    co_return ordered;
}

// Keeps one photo per similar stack, the first in the given order. If 10 and 12 form one stack and
// 11 stands alone, then 10, 11, 12 becomes 10, 11. With the preference off or fewer than two ids
// the list passes through unchanged.
QCoro::Task<std::vector<int64_t>> GalleryFaceSearch::collapseFaceSearchSimilarStacks(std::vector<int64_t> ids)
{
    if (!m_preferences.boolValue("collapseSimilarPhotos") || ids.size() < 2)
        co_return ids;
    auto summarizing = coreapi::similarPhotoStackSummariesForIds(ids, kSimilarGroupingIdentifier,
                                                                 m_preferences.boolValue("showRawJpegPairsAsOne"));
    const std::vector<coreapi::SimilarPhotoStackSummary> summaries = co_await summarizing;
    if (summaries.empty())
        co_return ids;
    std::map<int64_t, coreapi::SimilarPhotoStackSummary> byImage;
    for (const auto& summary : summaries)
        byImage.emplace(summary.imageId, summary);
    std::set<int64_t> keptGroups;
    std::vector<int64_t> kept;
    for (int64_t id : ids) {
        const auto found = byImage.find(id);
        // The insert has to stay last in this condition. Short-circuiting means a group is marked
        // as kept only for real stacks of two or more, while photos without a summary or in a
        // smaller group are kept regardless.
        if (found == byImage.end() || found->second.logicalCount < 2 || keptGroups.insert(found->second.groupId).second)
            kept.push_back(id);
    }
    co_return kept;
}

// Collapses the stored results again and brings the refined subset and the title count back in
// line with them. Does nothing when no face search is active.
QCoro::Task<void> GalleryFaceSearch::refreshFaceSearchResults()
{
    QPointer self(this);
    if (!m_view.tabState().faceSearchTitle)
        co_return;
    auto collapsing = collapseFaceSearchSimilarStacks(m_view.tabState().faceSearchResultIDs);
    std::vector<int64_t> ids = co_await collapsing;
    // The search may have been cleared during the wait. Writing the ids then would put results
    // back into a tab that no longer shows a face search.
    if (!self || !m_view.tabState().faceSearchTitle)
        co_return;
    GalleryTabState& state = m_view.tabState();
    state.faceSearchResultIDs = std::move(ids);
    // The refinement rewrites the title with its own count, so the plain result count is written
    // only when no refinement exists.
    if (state.faceSearchRefinedIDs) {
        auto refining = deriveFaceSearchRefinement();
        co_await refining;
        if (!self)
            co_return;
    } else {
        rewriteTitleCount(static_cast<int64_t>(state.faceSearchResultIDs.size()));
    }
    emit faceSearchChanged();
}

// Installs a new result list in the tab state and emits the change. The selection is cleared
// because it was made among the photos shown before.
void GalleryFaceSearch::applyFaceSearchResults(std::vector<int64_t> ids, const std::string& titleBase)
{
    GalleryTabState& state = m_view.tabState();
    const auto count = static_cast<int64_t>(ids.size());
    state.faceSearchResultIDs = std::move(ids);
    // The refined ids and their basis describe the previous results. Left in place, they could
    // filter the new ones by an old answer.
    state.faceSearchRefinedIDs.reset();
    m_basis.reset();
    state.faceSearchTitle = faceSearchTitleForBase(titleBase, count);
    m_view.clearSelection();
    m_view.refreshLiteralStackMemberIDs();
    emit faceSearchChanged();
}

void GalleryFaceSearch::showFaceSearchCouldNotRunAlert(const std::optional<std::string>& detail)
{
    QString text = QStringLiteral("Ovelmere could not read the face recognition index, so this search has no answer — "
                                  "this is not the same as finding no matches. Try again later.");
    // A missing or blank detail leaves the standard text alone, without trailing empty lines.
    const QString trimmed = fromUtf8(detail.value_or("")).trimmed();
    if (!trimmed.isEmpty())
        text += QStringLiteral("\n\n") + trimmed;
    showGalleryAlert(m_view.window(), QStringLiteral("Face search couldn't run"), text);
}

void GalleryFaceSearch::rewriteTitleCount(int64_t count)
{
    std::optional<std::string>& title = m_view.tabState().faceSearchTitle;
    if (title)
        title = faceSearchTitleWithCount(*title, count);
}

// Decides whether the refined subset may stay when it cannot be derived again. The find query must
// equal the one in the basis, and the results may only have lost photos, in unchanged order. From
// a basis of 1,2,3,4, results 1,3,4 qualify, while 1,3,5 do not because 5 was never tested against
// the query.
bool GalleryFaceSearch::canCarryFaceSearchRefinement(const std::vector<int64_t>& resultIDs,
                                                     const std::vector<coreapi::QueryPredicate>& predicates,
                                                     const std::vector<coreapi::Connector>& connectors) const
{
    const std::optional<std::vector<int64_t>>& refined = m_view.tabState().faceSearchRefinedIDs;
    if (!refined || !m_basis || m_basis->findPredicates != predicates || m_basis->findConnectors != connectors)
        return false;
    const std::set<int64_t> now(resultIDs.begin(), resultIDs.end());
    std::vector<int64_t> kept;
    for (int64_t id : m_basis->resultIDs)
        if (now.contains(id))
            kept.push_back(id);
    if (kept != resultIDs)
        return false;
    // The refined ids must themselves still be among the results. In the case above a refined list
    // holding 2 is refused.
    return std::all_of(refined->begin(), refined->end(), [&now](int64_t id) { return now.contains(id); });
}

// Filters the face results by the current find query, stores the subset beside the full results
// and puts its size in the title. It works on copies of the query and results and compares them
// again after waiting, so an answer to an outdated query is not stored.
QCoro::Task<void> GalleryFaceSearch::deriveFaceSearchRefinement()
{
    QPointer self(this);
    GalleryTabState& state = m_view.tabState();
    if (!state.faceSearchTitle)
        co_return;
    // With no find conditions there is nothing to filter by, so the subset is dropped and the
    // title returns to the full count.
    if (state.findPredicates.empty()) {
        state.faceSearchRefinedIDs.reset();
        m_basis.reset();
        rewriteTitleCount(static_cast<int64_t>(state.faceSearchResultIDs.size()));
        emit faceSearchChanged();
        co_return;
    }
    const std::vector<coreapi::QueryPredicate> predicates = state.findPredicates;
    const std::vector<coreapi::Connector> connectors = state.findConnectors;
    const std::vector<coreapi::QueryPredicate> normalized = semanticFlagsCleared(predicates);
    const GalleryQuerySignature signature = m_view.currentQuerySignature();
    const std::vector<int64_t> captured = state.faceSearchResultIDs;
    // Testing self first matters: the remaining comparisons go through m_view, a member of this
    // object. A change to either the query or the results makes the pending answer stale.
    auto stale = [&] {
        return !self || !(m_view.currentQuerySignature() == signature) || m_view.tabState().faceSearchResultIDs != captured;
    };
    // Stores the subset together with the inputs it came from, which canCarryFaceSearchRefinement
    // later compares. The count is written to the title before the ids are moved away.
    auto storeBasis = [&](std::vector<int64_t> refined) {
        GalleryTabState& now = m_view.tabState();
        rewriteTitleCount(static_cast<int64_t>(refined.size()));
        now.faceSearchRefinedIDs = std::move(refined);
        m_basis = FaceSearchRefinementBasis{captured, predicates, connectors};
        emit faceSearchChanged();
    };

    if (queryHasSemanticCondition(normalized) && m_view.hooks().prepareSemanticQuery) {
        auto preparing = m_view.hooks().prepareSemanticQuery(normalized, connectors);
        const GallerySemanticPreparation prepared = co_await preparing;
        if (prepared.outcome != GallerySemanticPreparation::Outcome::ready) {
            // The semantic part could not be prepared. A subset that still fits the same query and
            // results stays on show, and a stale call leaves the state to whoever changed it.
            if (stale() || canCarryFaceSearchRefinement(captured, predicates, connectors))
                co_return;
            // Nothing is known to satisfy the query, so an empty subset is stored and the title
            // count becomes 0, rather than showing unfiltered faces as if they matched.
            storeBasis({});
            if (prepared.outcome == GallerySemanticPreparation::Outcome::stopped && m_runner) {
                // A problem already shown says more than the stop does.
                const std::optional<SemanticSearchOutcome> shown = m_runner->outcome(SemanticSearchTab::gallery);
                if (!shown || !shown->isProblem)
                    m_runner->setOutcome(SemanticSearchOutcome{false, kFaceSearchStoppedMessage},
                                         SemanticSearchTab::gallery);
            }
            co_return;
        }
    }
    if (m_runner)
        m_runner->censusUnpreparedCondition(normalized, "PhotosView.deriveFaceSearchRefinement");
    const coreapi::MediaType mediaType = state.mediaType;
    auto querying = coreapi::queryImageIdsGallery(normalized, connectors, false, false, false, kSimilarGroupingIdentifier, mediaType);
    std::vector<int64_t> allowedIDs = co_await querying;
    if (!self)
        co_return;
    // When pairs are shown as one photo, a second query with the pair flag set adds its ids to the
    // first. Ids returned by both are merged by the set built below.
    if (m_preferences.boolValue("showRawJpegPairsAsOne")) {
        auto pairing = coreapi::queryImageIdsGallery(normalized, connectors, false, true, false, kSimilarGroupingIdentifier,
                                                     mediaType);
        const std::vector<int64_t> paired = co_await pairing;
        allowedIDs.insert(allowedIDs.end(), paired.begin(), paired.end());
    }
    if (stale())
        co_return;
    const std::set<int64_t> allowed(allowedIDs.begin(), allowedIDs.end());
    std::vector<int64_t> refined;
    // Walking the results rather than the query's answer preserves the display order. Results
    // 5,3,8 with 3 and 5 allowed give 5,3.
    for (int64_t id : m_view.tabState().faceSearchResultIDs)
        if (allowed.contains(id))
            refined.push_back(id);
    storeBasis(std::move(refined));
}

// Derives the refinement before loading page 1, so the tab state already reflects the new find
// query when the load starts. Without a face search it goes straight to the load.
QCoro::Task<void> GalleryFaceSearch::reloadAfterFindQueryChange()
{
    QPointer self(this);
    if (m_view.tabState().faceSearchTitle) {
        auto refining = deriveFaceSearchRefinement();
        co_await refining;
        if (!self)
            co_return;
    }
    auto loading = m_view.loadPage(1);
    co_await loading;
}

void GalleryFaceSearch::clearFaceSearch()
{
    // Read before the tab state is cleared, because afterwards the title is gone and an ended
    // search could not be told from none.
    const bool ended = m_view.tabState().faceSearchTitle.has_value();
    m_view.tabState().clearFaceSearch();
    m_basis.reset();
    m_activePickerRequest.reset();
    // The photos picked among the matches are not a choice among the photos shown next.
    if (ended)
        m_view.clearSelection();
    emit faceSearchChanged();
}

void GalleryFaceSearch::clearFaceSearchAndReload()
{
    clearFaceSearch();
    m_view.loadPage(1, false, std::nullopt);
}

// Opens the picker for one photo once its faces can be shown. No detected face and no croppable
// thumbnail are reported separately, since the user resolves them differently: by marking a face
// by hand or by building thumbnails.
QCoro::Task<void> GalleryFaceSearch::requestFacePicker(coreapi::ImageRecord record, FaceRecognitionSearchScope scope)
{
    QPointer self(this);
    auto observing = coreapi::faceObservationsForImageIds({record.id}, kFaceAnalysisVersion);
    std::vector<coreapi::FaceObservationRecord> observations = co_await observing;
    if (!self)
        co_return;
    if (observations.empty()) {
        showGalleryAlert(m_view.window(), QStringLiteral("No detected face"),
                         QStringLiteral("Use Manually Select Face to Search when the face is visible but automatic "
                                        "detection did not find it."));
        co_return;
    }
    auto cropping = faceRecognitionFaceCandidates(record, std::move(observations));
    std::vector<FaceRecognitionFaceCandidate> candidates = co_await cropping;
    if (!self)
        co_return;
    if (candidates.empty()) {
        showGalleryAlert(m_view.window(), QStringLiteral("Face thumbnails unavailable"),
                         QStringLiteral("Build thumbnails for this photo, then choose the face again."));
        co_return;
    }
    FaceRecognitionPickerRequest request;
    request.record = std::move(record);
    request.candidates = std::move(candidates);
    request.initialScope = scope;
    setPickerRequest(std::move(request));
}

// Builds one picker entry per observation that can be cropped and skips the rest, so the result
// can be shorter than the input or empty. Any current owner's id and name are attached.
QCoro::Task<std::vector<FaceRecognitionFaceCandidate>> GalleryFaceSearch::faceRecognitionFaceCandidates(
    coreapi::ImageRecord record, std::vector<coreapi::FaceObservationRecord> observations)
{
    std::set<int64_t> ids{record.id};
    std::vector<int64_t> faceIDs;
    for (const auto& observation : observations) {
        ids.insert(observation.imageId);
        ids.insert(observation.analyzedImageId);
        faceIDs.push_back(observation.id);
    }
    auto reading = coreapi::getImagesForIds(std::vector<int64_t>(ids.begin(), ids.end()));
    std::map<int64_t, coreapi::ImageRecord> recordByID;
    for (coreapi::ImageRecord& fetched : co_await reading)
        recordByID.emplace(fetched.id, std::move(fetched));
    auto assigning = coreapi::personAssignmentsForFaceObservations(faceIDs);
    std::map<int64_t, coreapi::PersonFaceAssignmentRecord> assignmentByFace;
    for (coreapi::PersonFaceAssignmentRecord& assignment : co_await assigning)
        assignmentByFace.emplace(assignment.faceObservationId, std::move(assignment));

    std::vector<FaceRecognitionFaceCandidate> candidates;
    std::map<std::string, std::optional<QImage>> thumbnails;
    for (const auto& observation : observations) {
        // The picture to crop is that of the analyzed image if its record was found, then that of
        // the observation's own image, and finally that of the photo the picker was opened for.
        const coreapi::ImageRecord* source = &record;
        if (const auto analyzed = recordByID.find(observation.analyzedImageId); analyzed != recordByID.end())
            source = &analyzed->second;
        else if (const auto own = recordByID.find(observation.imageId); own != recordByID.end())
            source = &own->second;
        // Several faces often share a photo, so each file path is loaded once. A failed load is
        // remembered as nullopt too and is not tried again for the next face.
        auto [cached, fresh] = thumbnails.try_emplace(source->filePath);
        if (fresh)
            cached->second = cachedThumbnail(source->filePath);
        if (!cached->second)
            continue;
        const QRectF box(observation.boundingBoxX, observation.boundingBoxY, observation.boundingBoxWidth,
                         observation.boundingBoxHeight);
        std::optional<faces::PreparedFaceCrop> crop = faces::prepareFaceCrop(*cached->second, 160, box);
        if (!crop)
            continue;
        FaceRecognitionFaceCandidate candidate{observation.id, observation.faceIndex, std::move(crop->image), {}, {}};
        if (const auto owner = assignmentByFace.find(observation.id); owner != assignmentByFace.end()) {
            candidate.personID = owner->second.personId;
            candidate.personName = owner->second.personName;
        }
        candidates.push_back(std::move(candidate));
    }
    // Candidates follow the face index. Entries with equal indexes, possible when observations
    // come from different images, keep the order they arrived in.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.faceIndex < b.faceIndex; });
    co_return candidates;
}

void GalleryFaceSearch::beginManualFaceSelection(const coreapi::ImageRecord& record)
{
    std::optional<QImage> thumbnail = cachedThumbnail(record.filePath);
    if (!thumbnail) {
        showGalleryAlert(m_view.window(), QStringLiteral("Thumbnail unavailable"),
                         QStringLiteral("Build thumbnails for this photo before manually selecting a face."));
        return;
    }
    // The thumbnail is stored with the request, and searchManualFaceRegion takes it from there, so
    // the region is embedded from the same picture the request was opened with.
    m_manualRequest = ManualFaceSelectionRequest{QUuid::createUuid(), record, std::move(*thumbnail)};
    emit manualFaceSelectionRequestChanged();
}

void GalleryFaceSearch::cancelManualFaceSelection()
{
    m_manualRequest.reset();
    emit manualFaceSelectionRequestChanged();
}

void GalleryFaceSearch::searchManualFaceRegion(QRectF box, FaceRecognitionSearchScope scope,
                                               FaceRecognitionSearchBreadth breadth, std::optional<std::string> name)
{
    if (!m_manualRequest)
        return;
    // The image must be taken before the cancel below, which destroys the request holding it.
    // Copying a QImage shares its pixel data, so this is cheap.
    QImage source = m_manualRequest->sourceImage;
    cancelManualFaceSelection();
    // The lambda object is a temporary that is gone once this statement ends, while its coroutine
    // may still be suspended. It therefore captures nothing and gets everything as by-value
    // parameters, which live in the coroutine frame.
    [](QPointer<GalleryFaceSearch> self, QImage source, FaceRecognitionSearchScope scope,
       FaceRecognitionSearchBreadth breadth, std::optional<std::string> name, QRectF box) -> QCoro::Task<void> {
        auto running = self->runManualRegionFaceSearch(std::move(source), scope, breadth, std::move(name), box);
        if (co_await running && self) {
            // The results now come from a marked region, so a request kept from an earlier picker
            // search no longer describes them.
            self->m_activePickerRequest.reset();
            emit self->faceSearchChanged();
        }
    }(QPointer(this), std::move(source), scope, breadth, std::move(name), box);
}

// The region counterpart of runFaceSearch: it embeds the region into a single vector and makes one
// comparison, with no seed groups or batches. Returns true only after the results have been
// presented.
QCoro::Task<bool> GalleryFaceSearch::runManualRegionFaceSearch(QImage sourceImage, FaceRecognitionSearchScope scope,
                                                               FaceRecognitionSearchBreadth breadth,
                                                               std::optional<std::string> name, QRectF box)
{
    QPointer self(this);
    const FaceRecognitionSearchProgress::Run run = m_progress.begin();
    std::optional<std::vector<float>> embedding;
    if (m_core.embedRegion) {
        auto embedding_ = m_core.embedRegion(std::move(sourceImage), box);
        embedding = co_await embedding_;
    }
    if (!self)
        co_return false;
    // Reached both when the embedding failed and when no embedRegion function is set. Either way
    // there is no vector to search with.
    if (!embedding) {
        showGalleryAlert(m_view.window(), QStringLiteral("Could not prepare face search"),
                         QStringLiteral("The selected face region could not be embedded with the current "
                                        "face-recognition model."));
        resetIfCurrent(run);
        co_return false;
    }
    auto scoping = candidateIDs(scope);
    std::optional<std::vector<int64_t>> candidates = co_await scoping;
    if (!self)
        co_return false;
    if (!candidates) {
        resetIfCurrent(run);
        co_return false;
    }
    const double threshold = faceSearchThreshold(breadth);
    if (!stillRunning(run))
        co_return false;
    m_progress.beginComparing(run, 1);
    // The core reads an empty candidate list as the whole catalogue: a current view holding no
    // photos has nothing to search.
    coreapi::FaceEmbeddingSearchResult result{.ok = true};
    // The result starts as ok with no matches, so skipping the call for an empty view continues as
    // a search that found nothing instead of raising the error alert.
    if (scope != FaceRecognitionSearchScope::currentView || !candidates->empty()) {
        auto searching = m_core.searchVector(std::move(*embedding), std::move(*candidates), threshold);
        result = co_await searching;
    }
    if (!self)
        co_return false;
    if (!result.ok) {
        showFaceSearchCouldNotRunAlert(result.errorMessage);
        resetIfCurrent(run);
        co_return false;
    }
    m_progress.advance(run, 1);
    // Last check before names are written. The comparison has already finished here, so a stop
    // requested during it still prevents saving and presenting.
    if (!stillRunning(run))
        co_return false;
    m_progress.beginFinishing(run);
    auto saving = m_naming->saveFaceSearchName(result.matches, name, threshold, {});
    FaceSearchNamesSaved names = co_await saving;
    if (!self)
        co_return false;
    m_progress.complete(run);
    // The saved name is preferred, since it is the one now stored. Otherwise the title comes from
    // the region seed, which is told whether saving was refused.
    const std::string subject = !names.saved.empty()
                                    ? names.saved.front().personName
                                    : subjectSeedDisplayTitle(ManualRegionSeed{name}, names.refused);
    std::set<std::string> nameKeys;
    if (std::optional<std::string> typed = trimmedName(name))
        nameKeys.insert(personNameKey(*typed));
    const std::string title = faceSearchScopeLabel(scope).toStdString() + kTitleSeparator + subject;
    auto presenting = presentFaceSearchResults(uniqueImageIDs(result.matches), title);
    co_await presenting;
    if (!self)
        co_return false;
    // The seed set is empty because the search began from a region's vector, not from stored face
    // observations. At most one name key is passed, that of the typed name.
    auto offering = m_naming->offerToMoveFacesNamedAsOthers(std::move(names.saved), {}, std::move(nameKeys), threshold);
    co_await offering;
    if (!self)
        co_return false;
    resetIfCurrent(run);
    co_return true;
}

}  // namespace ovelmere
