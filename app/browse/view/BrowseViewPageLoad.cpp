/*
 * Fills the table with one page of the query at a time. loadPage runs as a coroutine: it prepares,
 * counts, reads the rows and their stacks, and only then writes the members and calls
 * publishRecords, so the old rows stay in the model until the new ones are complete. After every
 * wait it checks that the view still lives and, up to publishing, that m_loadGeneration has not
 * moved on. expandStack and collapseStack change the expansion maps and go through the same
 * publishRecords. Look-alike scores come after the rows and only reorder what is already shown.
 */
#include "app/browse/view/BrowseView.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

#include <QPointer>
#include <QShowEvent>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowsePageWindow.h"
#include "app/browse/view/BrowseViewSupport.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

// Loading a page and taking its answer: the count, the page, the stack summaries and the
// expanded stacks read again, the seed-only answer, the match scores; stacks opened in place.

namespace ovelmere {

using namespace browseview;

void BrowseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the tab comes into view it shows its page afresh; a window merely restored
    // from the task bar does not count.
    if (!event->spontaneous())
        reloadCurrentPage();
}

QCoro::Task<void> BrowseView::reloadCurrentPage()
{
    // A page still being loaded wins over the one shown: with page 3 on screen and page 4 on its
    // way, a reload reads 4. Otherwise the reload would supersede the pending load and throw the
    // user back to 3.
    co_await loadPage(m_requestedPage.value_or(m_currentPage));
}

// Two counters guard a load. The serial tells whether this call is the latest one, and so whether
// it may clear m_requestedPage; the generation tells whether its answer is still wanted. A load
// that finds a newer generation after a wait leaves through endLoad without touching the rows, so
// when two loads overlap the later one decides what is shown, whichever answer arrives first.
QCoro::Task<void> BrowseView::loadPage(int64_t requestedPage)
{
    // The view may be destroyed while the coroutine is suspended; the pointer then reads null and
    // the coroutine leaves before it touches a member.
    QPointer self(this);
    const uint64_t serial = ++m_loadSerial;
    m_requestedPage = requestedPage;
    // Taken before the first query, so that a rise seen once the page is read can be told from
    // older failures.
    const uint64_t failuresBefore = coreapi::catalogueQueryErrorCount();
    m_isLoading = true;
    updateScreen();
    emit loadingChanged(true);
    auto [predicates, connectors] = loadQuery();
    const int64_t generation = ++m_loadGeneration;
    const bool semantic = containsLookAlikePredicate(predicates);
    // The runner prepares the semantic conditions first; an answer that is not ready leaves the
    // page as it was (the runner shows the tab why).
    std::optional<uint64_t> displayCap;
    if (semantic && m_searchModel) {
        auto preparing = m_searchModel->runner().prepare(predicates, connectors, false, SemanticSearchTab::browse);
        const SemanticPreparation prepared = co_await preparing;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        if (prepared.result != SemanticPreparation::Result::ready) {
            // For the latest load endLoad leaves loadFinished to its caller, hence the emit that
            // follows.
            endLoad(serial);
            emit loadFinished();
            co_return;
        }
        displayCap = prepared.displayCap;
    }
    censusUnprepared(predicates, "BrowseView.loadPage");

    auto counting = coreapi::countQueryImagesGallery(predicates, connectors, boolSetting(kHideDuplicatesKey),
                                                     boolSetting(kRawPairsKey), boolSetting(kCollapseSimilarKey),
                                                     kSimilarGroupingIdentifier, m_mediaType);
    const uint64_t count = co_await counting;
    if (!self)
        co_return;
    if (generation != m_loadGeneration) {
        endLoad(serial);
        co_return;
    }
    // The count has to come first: the window's offset and limit follow from it and from the
    // display cap, and window.page, not requestedPage, later becomes the current page.
    const BrowsePageWindow window = browsePageWindow(requestedPage, pageSize(), count, displayCap);
    // Both settings are read once and used again for the summaries; read afresh after the wait,
    // they could differ from those the rows were read with.
    const bool collapseSimilar = boolSetting(kCollapseSimilarKey);
    const bool rawPairs = boolSetting(kRawPairsKey);
    auto reading = coreapi::queryImagePageGallery(predicates, connectors, window.limit, window.offset,
                                                  boolSetting(kHideDuplicatesKey), rawPairs, collapseSimilar,
                                                  kSimilarGroupingIdentifier, m_mediaType);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    if (generation != m_loadGeneration) {
        endLoad(serial);
        co_return;
    }
    // A risen error count alone is not taken as a failure. If it went from 4 to 5 but the total is
    // 120 and 50 rows came back, the page is shown; with a total of 0 or no rows, the emptiness is
    // put down to the error instead of being shown as a query without matches.
    const bool readFailed = coreapi::catalogueQueryErrorCount() != failuresBefore &&
                            (window.effectiveTotal == 0 || records.empty());
    if (readFailed) {
        logCataloguePageReadFailure("Browse", coreapi::catalogueLastQueryError());
        records.clear();
    }
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> summaries;
    // The stacks of the page as it was read: none when it was read without collapsing.
    if (collapseSimilar && !records.empty()) {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : records)
            ids.push_back(record.id);
        auto summarising =
            coreapi::similarPhotoStackSummariesForIds(std::move(ids), kSimilarGroupingIdentifier, rawPairs);
        const std::vector<coreapi::SimilarPhotoStackSummary> found = co_await summarising;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        // Keyed by the photo that stands for the stack on this page: displayedRecords,
        // copyAllCount and expandStack all look a row's stack up by that id.
        for (const coreapi::SimilarPhotoStackSummary& summary : found)
            summaries[summary.imageId] = summary;
    }
    // The members of expanded stacks are read again, in their old order; a stack collapsed
    // while this load waited is not put back.
    std::map<int64_t, std::vector<coreapi::ImageRecord>> refreshed;
    // The loop runs over a copy because its body waits: expandStack or collapseStack may change
    // m_expandedRecords meanwhile, which could invalidate a reference into the live map.
    for (const auto& [groupId, members] : std::map(m_expandedRecords)) {
        std::vector<int64_t> memberIds;
        std::unordered_map<int64_t, size_t> position;
        for (const coreapi::ImageRecord& member : members) {
            // The place is the list's size before the push. Old members 7, 3, 9 get places 0, 1,
            // 2, so an answer arriving as 3, 9, 7 is sorted back to 7, 3, 9.
            position.emplace(member.id, memberIds.size());
            memberIds.push_back(member.id);
        }
        auto reading = coreapi::getImagesForIds(std::move(memberIds));
        std::vector<coreapi::ImageRecord> fresh = co_await reading;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        // An id the old list did not hold goes last.
        const auto placeOf = [&position](int64_t id) {
            const auto found = position.find(id);
            return found == position.end() ? std::numeric_limits<size_t>::max() : found->second;
        };
        // Ids without an old place all compare equal, so the stable sort leaves them in the order
        // in which they were read.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [&placeOf](const auto& a, const auto& b) { return placeOf(a.id) < placeOf(b.id); });
        refreshed[groupId] = std::move(fresh);
    }
    // A "similar to" search that found nothing but its seed (and the seed's pair) says so in the header.
    bool seedOnly = false;
    const std::optional<coreapi::QueryPredicate> semanticPredicate = lastLookAlikePredicate(predicates);
    int64_t seedID = 0;
    // Two matches are the most that a seed and its pair can make, so larger results skip the
    // check. The value must also be numeric to its last character: "42" is read to the end and
    // gives seed 42, while "42a" stops at the letter and is passed over.
    if (semanticPredicate && semanticPredicate->kind == "similar_to" && count <= 2 && !records.empty() &&
        semanticPredicate->value &&
        std::from_chars(semanticPredicate->value->data(),
                        semanticPredicate->value->data() + semanticPredicate->value->size(), seedID)
                .ptr == semanticPredicate->value->data() + semanticPredicate->value->size()) {
        uint64_t matches = count;
        if (boolSetting(kCollapseSimilarKey)) {
            // With collapsing on, a count of 1 may be a whole stack. Counting again without
            // collapsing shows it: a lone stack of five photos gives 5 here and is not a seed-only
            // result.
            auto recounting = coreapi::countQueryImagesGallery(predicates, connectors, boolSetting(kHideDuplicatesKey),
                                                               boolSetting(kRawPairsKey), false,
                                                               kSimilarGroupingIdentifier, m_mediaType);
            matches = co_await recounting;
            if (!self)
                co_return;
            if (generation != m_loadGeneration) {
                endLoad(serial);
                co_return;
            }
        }
        // isSeedOnlyResult judges only the rows it is given, so they must be all the matches. Two
        // matches folded into one row fail this test and leave seedOnly false.
        if (matches <= 2 && matches == records.size()) {
            auto deciding = isSeedOnlyResult(records, seedID);
            seedOnly = co_await deciding;
            if (!self)
                co_return;
            if (generation != m_loadGeneration) {
                endLoad(serial);
                co_return;
            }
        }
    }
    // The ids are gathered before records and refreshed are moved from. From here to
    // publishRecords nothing is awaited, so rows, stacks, totals and page number change together
    // and no other load can slip in between.
    std::vector<int64_t> interest = idsOfInterest(records, refreshed);
    for (auto& [groupId, members] : refreshed)
        if (const auto kept = m_expandedRecords.find(groupId); kept != m_expandedRecords.end())
            kept->second = std::move(members);
    m_seedOnlyResult = seedOnly;
    m_catalogReadFailed = readFailed;
    m_images = std::move(records);
    m_stackSummaries = std::move(summaries);
    m_totalCount = window.effectiveTotal;
    m_currentPage = window.page;
    // Only a look-alike query keeps its full count, next to the possibly capped total. Both
    // optional numbers are limited to the largest int64_t, since a plain cast of a bigger uint64_t
    // would turn negative.
    m_uncappedMatchCount = semantic ? std::optional<int64_t>(static_cast<int64_t>(
                                          std::min<uint64_t>(count, std::numeric_limits<int64_t>::max())))
                                    : std::nullopt;
    m_matchDisplayCap = displayCap ? std::optional<int64_t>(static_cast<int64_t>(std::min<uint64_t>(
                                         *displayCap, std::numeric_limits<int64_t>::max())))
                                   : std::nullopt;
    // Paging within the same search keeps the scores already known until new ones arrive; scores
    // of another search are dropped, as they would rank these rows by the wrong question.
    if (semanticPredicate != m_matchScoresPredicate) {
        m_matchScores.clear();
        m_matchScoresPredicate = semanticPredicate;
    }
    m_model->setMatchScores(m_matchScores, m_matchScoresPredicate ? m_matchScoresPredicate->kind : std::string());
    publishRecords();
    // The page asked for is shown: a reload from now on reads the page it landed on.
    if (serial == m_loadSerial)
        m_requestedPage.reset();
    // Members of a stack whose top photo is on another page are asked about too.
    if (m_similarStates && !interest.empty())
        m_similarStates->prefetch(interest);
    if (semanticPredicate) {
        // A copy of its own for the closure below, which may be asked while the members already
        // belong to a later load. Scores are still wanted if the view lives, no newer load has
        // begun and the same predicate is being scored.
        const coreapi::QueryPredicate predicate = *semanticPredicate;
        auto fetching = fetchMatchScores(m_matchScorer ? m_matchScorer : coreMatchScorer(), predicate,
                                         std::move(interest),
                                         [self, generation, predicate] {
                                             return self && self->m_loadGeneration == generation &&
                                                    self->m_matchScoresPredicate == predicate;
                                         });
        std::optional<std::unordered_map<int64_t, double>> scores = co_await fetching;
        if (!self)
            co_return;
        if (scores) {
            // The new scores replace the old map whole, since interest covered the page and its
            // expanded stacks; expandStack, which asks for one stack only, merges instead.
            m_matchScores = std::move(*scores);
            m_model->setMatchScores(m_matchScores, m_matchScoresPredicate ? m_matchScoresPredicate->kind : std::string());
            // Only the order can have changed, so resortPage is enough; publishRecords would also
            // discard the thumbnails and start loading them again.
            resortPage();
            pushSelectionToTable();
        }
    }
    // The page is already shown; the load ends once the offer for its online-only photos is answered.
    auto offering = offerCloudThumbnails(m_images);
    co_await std::move(offering);
    if (!self)
        co_return;
    endLoad(serial);
    emit loadFinished();
}

// True if every record is the seed or shares its folder and base name. The records are taken by
// value, so they live in the coroutine's own frame across the wait for the seed.
QCoro::Task<bool> BrowseView::isSeedOnlyResult(std::vector<coreapi::ImageRecord> records, int64_t seedID)
{
    // A record's key: its folder and its file name without the extension.
    const auto key = [](const coreapi::ImageRecord& record) {
        // /p/IMG_1.CR2 and /p/IMG_1.JPG both give /p/IMG_1 and count as a pair; the same name in
        // another folder does not.
        return std::filesystem::path(record.filePath).parent_path().string() + "/" +
               std::filesystem::path(record.fileName).stem().string();
    };
    if (std::all_of(records.begin(), records.end(), [seedID](const auto& record) { return record.id == seedID; }))
        co_return true;
    std::optional<coreapi::ImageRecord> seed;
    for (const coreapi::ImageRecord& record : records)
        if (record.id == seedID)
            seed = record;
    // The rows may hold only the seed's partner. The seed is then read by id to get its key, and
    // if it cannot be found the answer is false, since there is nothing to compare with.
    if (!seed) {
        auto reading = coreapi::getImagesForIds({seedID});
        std::vector<coreapi::ImageRecord> found = co_await reading;
        if (found.empty())
            co_return false;
        seed = found.front();
    }
    const std::string seedKey = key(*seed);
    co_return std::all_of(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
        return record.id == seedID || key(record) == seedKey;
    });
}

// m_seedOnlyResult dates from the last page published, while the query may have changed since. The
// flag therefore counts only while no collection is shown and the search model still holds a seed.
bool BrowseView::showsSeedOnlyResult() const
{
    if (!m_seedOnlyResult || !m_collectionLabels.empty() || !m_searchModel)
        return false;
    return similarSeedID(m_searchModel->segments()).has_value();
}

// Closes a load, current or superseded. Only the latest load may clear m_requestedPage; an older
// one would erase the page a newer load is fetching, and a reload would then fall back to the page
// shown. A superseded load announces loadFinished here because loadPage returns right after this
// call.
void BrowseView::endLoad(uint64_t serial)
{
    m_isLoading = false;
    if (serial == m_loadSerial)
        m_requestedPage.reset();
    updateScreen();
    emit loadingChanged(false);
    if (serial != m_loadSerial)
        emit loadFinished();
}

bool BrowseView::collapsesSimilarPhotos() const
{
    return boolSetting(kCollapseSimilarKey);
}

bool BrowseView::collapsesRawJpegPairs() const
{
    return boolSetting(kRawPairsKey);
}

// Selected photos in table order, followed by those not among the rows, in ascending id. With rows
// 5, 2, 9 and the selection 2, 5, 7 the result is 5, 2, 7. The placed set keeps an id that appears
// in two rows from being listed twice.
std::vector<int64_t> BrowseView::orderedSelection(const std::set<int64_t>& ids) const
{
    std::vector<int64_t> ordered;
    std::set<int64_t> placed;
    for (const coreapi::ImageRecord& record : m_model->records())  // as the table shows them, sorted or not
        if (ids.contains(record.id) && placed.insert(record.id).second)
            ordered.push_back(record.id);
    for (const int64_t id : ids)
        if (!placed.contains(id))
            ordered.push_back(id);
    return ordered;
}

// The page's rows with each expanded stack opened in place: its top photo's row gives way to all
// the members, so page rows 1, 2, 3 with 2 standing for the stack 2, 8, 9 become 1, 2, 8, 9, 3. A
// stack without stored members falls back to its single row.
std::vector<coreapi::ImageRecord> BrowseView::displayedRecords() const
{
    if (!boolSetting(kCollapseSimilarKey) || m_expandedGroups.empty())
        return m_images;
    std::vector<coreapi::ImageRecord> rows;
    for (const coreapi::ImageRecord& record : m_images) {
        const auto summary = m_stackSummaries.find(record.id);
        if (summary != m_stackSummaries.end() && m_expandedGroups.contains(summary->second.groupId)) {
            const auto members = m_expandedRecords.find(summary->second.groupId);
            if (members != m_expandedRecords.end() && !members->second.empty()) {
                rows.insert(rows.end(), members->second.begin(), members->second.end());
                continue;
            }
        }
        rows.push_back(record);
    }
    return rows;
}

// The number of photos meant when collapsed stacks among the ids count in full, or nullopt when
// there are none and the plain count is right. Expanded stacks are left out, as their members are
// rows with ids of their own.
std::optional<int64_t> BrowseView::copyAllCount(const std::set<int64_t>& ids) const
{
    if (!collapsesSimilarPhotos())
        return std::nullopt;
    // Only the page's collapsed stacks stand for more than one photo: they are walked, not the
    // ids, which may be the whole library after Select All.
    int64_t stacks = 0;
    int64_t stacked = 0;
    for (const auto& [id, summary] : m_stackSummaries)
        if (summary.logicalCount >= 2 && !m_expandedGroups.contains(summary.groupId) && ids.contains(id)) {
            ++stacks;
            stacked += summary.logicalCount;
        }
    if (stacks == 0)
        return std::nullopt;
    // Each stack's own id is taken out before its photos are added: ten ids with two collapsed
    // stacks of 3 and 4 photos give 10 - 2 + 7 = 15.
    return static_cast<int64_t>(ids.size()) - stacks + stacked;
}

std::optional<int64_t> BrowseView::expandedGroupOf(int64_t imageId) const
{
    const auto found = m_expandedByImage.find(imageId);
    return found == m_expandedByImage.end() ? std::nullopt : std::optional<int64_t>(found->second);
}

// Holds the query together with the settings that shape its rows. expandStack compares two of
// these to notice a change during its waits, so a setting that affects stacks but is missing here
// would go unnoticed.
BrowseView::QuerySnapshot BrowseView::querySnapshot() const
{
    auto [predicates, connectors] = loadQuery();
    return {std::move(predicates), std::move(connectors), m_mediaType, boolSetting(kHideDuplicatesKey),
            boolSetting(kRawPairsKey), boolSetting(kCollapseSimilarKey)};
}

// Empty while a collection is shown, because the collection takes the place of the query.
std::optional<coreapi::QueryPredicate> BrowseView::semanticPredicate() const
{
    if (!m_collectionLabels.empty())
        return std::nullopt;
    return lastLookAlikePredicate(m_predicates);
}

// Opens a stack in place, in two stages: the members are read, checked against the current state
// and published, then scored if a look-alike search is on. Photos that stand for no stack, for a
// stack of one or for one already open are ignored.
QCoro::Task<void> BrowseView::expandStack(int64_t imageId)
{
    const auto summary = m_stackSummaries.find(imageId);
    if (summary == m_stackSummaries.end() || summary->second.logicalCount < 2 ||
        m_expandedGroups.contains(summary->second.groupId))
        co_return;
    QPointer self(this);
    // Copied out because a load finishing during the waits replaces m_stackSummaries and with it
    // the entry this iterator points to; that is also why the summary is looked up again later.
    const int64_t groupId = summary->second.groupId;
    const int64_t epoch = m_expansionEpoch;
    const QuerySnapshot snapshot = querySnapshot();
    auto listing = coreapi::similarPhotoStackMembersForIds({imageId}, kSimilarGroupingIdentifier,
                                                           boolSetting(kRawPairsKey));
    std::vector<coreapi::SimilarPhotoStackMember> members = co_await listing;
    if (!self)
        co_return;
    std::erase_if(members, [groupId](const auto& member) { return member.groupId != groupId; });
    if (members.empty())
        co_return;
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, uint32_t> rank;
    // emplace reports whether the id is new, so a member listed twice keeps its first rank and is
    // read once.
    for (const coreapi::SimilarPhotoStackMember& member : members)
        if (rank.emplace(member.imageId, member.memberRank).second)
            ids.push_back(member.imageId);
    auto reading = coreapi::getImagesForIds(ids);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    // The stack's order: by member rank, equal ranks by id.
    const auto rankOf = [&rank](int64_t id) {
        const auto found = rank.find(id);
        return found == rank.end() ? std::numeric_limits<uint32_t>::max() : found->second;
    };
    // Ids 9, 4, 2 with ranks 0, 1, 1 come out as 9, 2, 4. The id breaks ties so that the order is
    // the same each time the stack is opened.
    std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        return std::pair(rankOf(a.id), a.id) < std::pair(rankOf(b.id), b.id);
    });
    // Dropped when the expansions were cleared, the query or its settings changed, the page no
    // longer leads this stack with the photo, or the stack was expanded meanwhile.
    const auto still = m_stackSummaries.find(imageId);
    if (records.empty() || epoch != m_expansionEpoch || !(querySnapshot() == snapshot) ||
        still == m_stackSummaries.end() || still->second.groupId != groupId || m_expandedGroups.contains(groupId))
        co_return;
    // Groups, members and the image lookup must all be filled before publishRecords, which builds
    // the rows and the stack counts from them.
    std::vector<int64_t> shownIds;
    for (const coreapi::ImageRecord& record : records) {
        m_expandedByImage[record.id] = groupId;
        shownIds.push_back(record.id);
    }
    m_expandedGroups.insert(groupId);
    m_expandedRecords[groupId] = std::move(records);
    publishRecords();
    if (m_similarStates)
        m_similarStates->prefetch(shownIds);
    // The new rows get their look-alike scores, added to those of the page.
    const std::optional<coreapi::QueryPredicate> predicate = semanticPredicate();
    // m_matchScores belongs to m_matchScoresPredicate. If the query has moved on since the page
    // was published, adding scores for the new predicate would mix two searches in one map.
    if (!predicate || predicate != m_matchScoresPredicate)
        co_return;
    const int64_t generation = m_loadGeneration;
    auto fetching = fetchMatchScores(m_matchScorer ? m_matchScorer : coreMatchScorer(), *predicate,
                                     std::move(shownIds), [self, generation, predicate] {
                                         return self && self->m_loadGeneration == generation &&
                                                self->m_matchScoresPredicate == predicate;
                                     });
    std::optional<std::unordered_map<int64_t, double>> scores = co_await fetching;
    // Checked again after the wait: a load published meanwhile has its own scores, and these must
    // not be written over them.
    if (!self || !scores || m_loadGeneration != generation || m_matchScoresPredicate != predicate)
        co_return;
    for (const auto& [id, score] : *scores)
        m_matchScores[id] = score;
    m_model->setMatchScores(m_matchScores, predicate->kind);
    resortPage();
    pushSelectionToTable();
}

void BrowseView::collapseStack(int64_t groupId)
{
    // Selected members hand their selection to the stack's top photo on the page.
    bool wasSelected = false;
    if (const auto members = m_expandedRecords.find(groupId); members != m_expandedRecords.end())
        for (const coreapi::ImageRecord& record : members->second) {
            // The erase stands first on purpose: with wasSelected in front, the short circuit
            // would skip it after the first hit and leave the other members selected though their
            // rows are gone.
            wasSelected = m_selectedIDs.erase(record.id) > 0 || wasSelected;
            m_expandedByImage.erase(record.id);
        }
    m_expandedGroups.erase(groupId);
    m_expandedRecords.erase(groupId);
    // A reload replaces the member list but not this lookup, so a photo that dropped out of the
    // stack since it was opened may still have an entry that the loop above did not reach.
    std::erase_if(m_expandedByImage, [groupId](const auto& entry) { return entry.second == groupId; });
    // The first row of the page that stands for this stack takes the selection. If the page has
    // none, the members are simply deselected. This comes before publishRecords, which pushes the
    // selection to the table.
    if (wasSelected)
        for (const coreapi::ImageRecord& record : m_images)
            if (const auto summary = m_stackSummaries.find(record.id);
                summary != m_stackSummaries.end() && summary->second.groupId == groupId) {
                m_selectedIDs.insert(record.id);
                break;
            }
    ++m_selectionEpoch;
    publishRecords();
    updateScreen();
    if (wasSelected)
        emit selectionChanged();
}

// An expanded stack's top photo can be listed twice, once from the page and once as a member;
// callers get the ids as gathered, not as a set.
std::vector<int64_t> BrowseView::idsOfInterest(const std::vector<coreapi::ImageRecord>& page,
                                               const std::map<int64_t, std::vector<coreapi::ImageRecord>>& stacks)
{
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : page)
        ids.push_back(record.id);
    for (const auto& [groupId, members] : stacks)
        for (const coreapi::ImageRecord& member : members)
            ids.push_back(member.id);
    return ids;
}

// Raising the epoch makes an expandStack still waiting for its members give up, so it cannot
// reopen a stack after everything was closed.
void BrowseView::clearStackExpansions()
{
    ++m_expansionEpoch;
    m_expandedGroups.clear();
    m_expandedRecords.clear();
    m_expandedByImage.clear();
}

// Hands the members to the table after any change of rows or stacks. The order matters: thumbnails
// of the old rows go first, m_images is sorted before displayedRecords reads it, and the selection
// is pushed once the new rows are in place.
void BrowseView::publishRecords()
{
    abandonThumbnails();
    // Only closed stacks of two or more get a count; an open stack shows its photos instead.
    std::unordered_map<int64_t, uint32_t> stacks;
    for (const auto& [id, summary] : m_stackSummaries)
        if (summary.logicalCount > 1 && !m_expandedGroups.contains(summary.groupId))
            stacks[id] = summary.logicalCount;
    m_model->clearThumbnails();
    // The page rows are sorted, not the opened stacks: members stay together in their stack's
    // order at the place of the top photo.
    m_images = m_model->sortedRecords(std::move(m_images), m_sortOrder);
    m_model->setRecords(displayedRecords());
    m_model->setStackCounts(std::move(stacks));
    fitColumnsToTexts();
    pushSelectionToTable();
    loadNearThumbnails();
    emit selectionCommandInputsChanged();
}

void BrowseView::resortPage()
{
    // Without a chosen sort the rows keep the order in which the query returned them.
    if (m_sortOrder.empty())
        return;
    m_images = m_model->sortedRecords(std::move(m_images), m_sortOrder);
    m_model->setRecordOrder(displayedRecords());
}

void BrowseView::scanDidComplete()
{
    // QCoro starts a task at the call, so the load runs up to its first wait here and goes on
    // without being awaited. Expanded stacks stay open, as loadPage reads their members again.
    loadPage(1);
}

void BrowseView::catalogueDidChange()
{
    // Cleared before the load, which would otherwise read the members of the open stacks again and
    // keep them open.
    clearStackExpansions();
    loadPage(1);
}

void BrowseView::similarPhotoStacksDidChange()
{
    // Unlike the two handlers above, this stays on the user's page, since a regrouping leaves the
    // query as it was.
    reloadCurrentPage();
}

}  // namespace ovelmere
