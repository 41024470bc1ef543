#include "app/gallery/commands/GallerySelectionCommands.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <QKeyEvent>
#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/GalleryScopeQueries.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

using IdWrite = std::function<QCoro::Task<uint64_t>(std::vector<int64_t>)>;

IdWrite flagWrite(PhotoFlag flag)
{
    return [flag](std::vector<int64_t> ids) { return coreapi::updateFlagForIds(std::move(ids), storedFlag(flag)); };
}

IdWrite colorLabelWrite(ColorLabel label)
{
    return [label](std::vector<int64_t> ids) {
        return coreapi::updateColorLabelForIds(std::move(ids), storedColorLabel(label));
    };
}

IdWrite ratingWrite(uint32_t rating)
{
    return [rating](std::vector<int64_t> ids) { return coreapi::updateRatingForIds(std::move(ids), rating); };
}

}  // namespace

std::optional<std::string> storedFlag(PhotoFlag flag)
{
    return catalogueToken(flag);
}

std::optional<std::string> storedColorLabel(ColorLabel label)
{
    return catalogueToken(label);
}

std::optional<uint8_t> storedRating(uint32_t rating)
{
    if (rating < 1 || rating > 255)
        return std::nullopt;
    return static_cast<uint8_t>(rating);
}

GallerySelectionCommands::GallerySelectionCommands(PhotosView& view, CatalogueCurationLease& lease,
                                                   EditorSaveDestinationCoordinator& editorSaves, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_lease(lease)
    , m_rotation(new GalleryRotation(view, editorSaves, this))
{
}

GallerySelectionCommands::~GallerySelectionCommands() = default;

void GallerySelectionCommands::launch(QCoro::Task<void> task)
{
    track(std::move(task));
}

QCoro::Task<void> GallerySelectionCommands::track(QCoro::Task<void> task)
{
    QPointer self(this);
    ++m_running;
    co_await task;
    if (!self)
        co_return;
    --m_running;
}

bool GallerySelectionCommands::selectionIsEmpty() const
{
    return m_view.selection().empty() && m_view.offPageSelectionIDs().empty();
}

std::vector<coreapi::ImageRecord> GallerySelectionCommands::selectedRecordsInDisplayOrder() const
{
    std::vector<coreapi::ImageRecord> shown;
    std::unordered_set<std::string> shownPaths;
    for (const coreapi::ImageRecord& record : m_view.currentPageImages())
        if (m_view.selection().contains(record.filePath) && shownPaths.insert(record.filePath).second)
            shown.push_back(record);
    std::vector<coreapi::ImageRecord> remembered;
    for (const std::string& path : m_view.selection()) {
        if (shownPaths.contains(path))
            continue;
        if (auto found = m_view.selectionRecords().find(path); found != m_view.selectionRecords().end())
            remembered.push_back(found->second);
    }
    std::sort(remembered.begin(), remembered.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    shown.insert(shown.end(), remembered.begin(), remembered.end());
    return shown;
}

QCoro::Task<std::vector<coreapi::ImageRecord>> GallerySelectionCommands::resolvedSelectedRecords()
{
    QPointer self(this);
    std::vector<coreapi::ImageRecord> records = selectedRecordsInDisplayOrder();
    std::vector<int64_t> offPage(m_view.offPageSelectionIDs().begin(), m_view.offPageSelectionIDs().end());
    if (offPage.empty())
        co_return records;
    std::vector<coreapi::ImageRecord> fetched = co_await imageRecords(std::move(offPage), kCoreIdChunk, false, m_observe);
    if (!self)
        co_return records;
    std::unordered_set<int64_t> held;
    for (const coreapi::ImageRecord& record : records)
        held.insert(record.id);
    std::erase_if(fetched, [&](const coreapi::ImageRecord& record) { return held.contains(record.id); });
    std::sort(fetched.begin(), fetched.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    records.insert(records.end(), std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
    co_return records;
}

std::set<int64_t> GallerySelectionCommands::selectedImageIDs() const
{
    std::set<int64_t> ids = m_view.offPageSelectionIDs().ids();
    for (const std::string& path : m_view.selection())
        if (auto found = m_view.selectionRecords().find(path); found != m_view.selectionRecords().end())
            ids.insert(found->second.id);
    return ids;
}

std::vector<int64_t> GallerySelectionCommands::selectedIDsInDisplayOrder() const
{
    std::vector<int64_t> ids;
    std::unordered_set<int64_t> held;
    for (const coreapi::ImageRecord& record : selectedRecordsInDisplayOrder())
        if (held.insert(record.id).second)
            ids.push_back(record.id);
    for (int64_t id : m_view.offPageSelectionIDs())  // a std::set: ascending
        if (!held.contains(id))
            ids.push_back(id);
    return ids;
}

QCoro::Task<std::vector<int64_t>> GallerySelectionCommands::commandTargetIDs(std::vector<int64_t> ids,
                                                                             bool includePartners,
                                                                             bool includeStackMembers)
{
    GalleryCommandTargets targets = co_await commandTargets(std::move(ids), includePartners, includeStackMembers);
    co_return std::move(targets.expanded);
}

QCoro::Task<GalleryCommandTargets> GallerySelectionCommands::commandTargets(std::vector<int64_t> ids,
                                                                            bool includePartners,
                                                                            bool includeStackMembers)
{
    QPointer self(this);
    const GalleryQueryState state = m_view.queryState();
    GalleryCommandTargets targets;
    if (ids.empty())
        co_return targets;

    // A tile of a collapsed stack on the page stands for its members; an off-page id may too.
    std::vector<int64_t> stackIDs;
    if (includeStackMembers && state.flags.collapseSimilarPhotos) {
        std::unordered_set<int64_t> displayed;
        for (const coreapi::ImageRecord& record : m_view.currentPageImages())
            displayed.insert(record.id);
        for (int64_t id : ids) {
            const auto summary = m_view.similarStackSummaries().find(id);
            if (summary != m_view.similarStackSummaries().end()) {
                if (!m_view.isStackExpanded(summary->second.groupId))
                    stackIDs.push_back(id);  // a collapsed stack's tile stands for its members
            } else if (!displayed.contains(id) && !m_view.selectionState().literalStackMemberIDs.contains(id)) {
                // Off the page: whether it stands for a stack is asked. A member chosen in an opened
                // stack stays itself.
                stackIDs.push_back(id);
            }
        }
    }
    // The tile the core shows for a stack need not be its stored representative: members are
    // found by group.
    std::unordered_map<int64_t, int64_t> groupOf;
    std::unordered_map<int64_t, std::vector<int64_t>> membersOfGroup;
    if (!stackIDs.empty()) {
        std::vector<coreapi::SimilarPhotoStackMember> members =
            co_await similarStackMembers(stackIDs, state.flags.rawJpegPairsAsOne, m_observe);
        if (!self)
            co_return GalleryCommandTargets{};
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return a.memberRank != b.memberRank ? a.memberRank < b.memberRank : a.imageId < b.imageId;
        });
        for (const coreapi::SimilarPhotoStackMember& member : members) {
            groupOf.emplace(member.imageId, member.groupId);
            membersOfGroup[member.groupId].push_back(member.imageId);
        }
    }
    for (int64_t id : stackIDs)
        if (const auto group = groupOf.find(id); group != groupOf.end())
            targets.stackMembers[id] = membersOfGroup[group->second];
    const std::unordered_set<int64_t> lookedUp(stackIDs.begin(), stackIDs.end());
    std::vector<int64_t> expanded;
    std::unordered_set<int64_t> seen;
    for (int64_t id : ids) {
        const auto group = lookedUp.contains(id) ? groupOf.find(id) : groupOf.end();
        if (group == groupOf.end()) {
            if (seen.insert(id).second)
                expanded.push_back(id);
            continue;
        }
        for (int64_t member : membersOfGroup[group->second])
            if (seen.insert(member).second)
                expanded.push_back(member);
    }
    targets.pairs = includePartners && state.flags.rawJpegPairsAsOne;
    if (targets.pairs) {
        std::vector<int64_t> withPartners = co_await expandedGroupIDs(expanded, m_observe);
        if (!self)
            co_return GalleryCommandTargets{};
        if (!withPartners.empty()) {
            expanded = withPartners;
            targets.pairExpanded = std::move(withPartners);
        }
    }
    targets.expanded = std::move(expanded);
    targets.stackIDs = std::move(stackIDs);
    co_return targets;
}

const coreapi::ImageRecord* GallerySelectionCommands::currentRecordOf(const std::string& path) const
{
    for (const coreapi::ImageRecord& record : m_view.currentPageImages())
        if (record.filePath == path)
            return &record;
    auto found = m_view.selectionRecords().find(path);
    return found == m_view.selectionRecords().end() ? nullptr : &found->second;
}

void GallerySelectionCommands::applyToSelection(const std::function<void(coreapi::ImageRecord&)>& change)
{
    const std::set<std::string> paths = m_view.selection();
    for (const std::string& path : paths)
        m_view.updateRecordInMemory(path, change, true);
}

QCoro::Task<void> GallerySelectionCommands::writeForIds(const char* operation, std::vector<int64_t> ids, IdWrite write)
{
    // One request for the whole list: the core updates by id in one statement, where 5000-id
    // requests would each pass over the whole table. Made even with no id; the answer is not read.
    if (m_observe)
        m_observe(operation, ids.size());
    co_await write(std::move(ids));
}

QCoro::Task<void> GallerySelectionCommands::propagateToPartners(int64_t id, const char* operation, IdWrite write)
{
    QPointer self(this);
    if (!m_view.queryState().flags.rawJpegPairsAsOne)
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    // A named list: GCC 12 rejects a braced list passed to a coroutine inside co_await.
    std::vector<int64_t> one{id};
    std::vector<int64_t> ids = co_await coreapi::expandCollapseGroupIds(std::move(one));
    if (!self)
        co_return;
    co_await writeForIds(operation, std::move(ids), std::move(write));
}

QCoro::Task<void> GallerySelectionCommands::setFlag(PhotoFlag flag, coreapi::ImageRecord record)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    const bool stored = co_await coreapi::updateImageFlag(record.filePath, storedFlag(flag));
    if (!self || !stored)
        co_return;
    m_view.updateRecordInMemory(record.filePath, [flag](coreapi::ImageRecord& r) { r.flag = storedFlag(flag); }, true);
    co_await propagateToPartners(record.id, "update_flag_for_ids", flagWrite(flag));
}

QCoro::Task<void> GallerySelectionCommands::setColorLabel(ColorLabel label, coreapi::ImageRecord record)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    const bool stored = co_await coreapi::updateImageColorLabel(record.filePath, storedColorLabel(label));
    if (!self || !stored)
        co_return;
    m_view.updateRecordInMemory(record.filePath,
                                [label](coreapi::ImageRecord& r) { r.colorLabel = storedColorLabel(label); }, true);
    co_await propagateToPartners(record.id, "update_color_label_for_ids", colorLabelWrite(label));
}

QCoro::Task<void> GallerySelectionCommands::setRating(uint32_t rating, coreapi::ImageRecord record)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    const uint32_t value = record.rating && *record.rating == rating ? 0 : rating;
    const bool stored = co_await coreapi::updateImageRating(record.filePath, value);
    if (!self || !stored)
        co_return;
    m_view.updateRecordInMemory(record.filePath, [value](coreapi::ImageRecord& r) { r.rating = storedRating(value); },
                                true);
    co_await propagateToPartners(record.id, "update_rating_for_ids", ratingWrite(value));
}

QCoro::Task<void> GallerySelectionCommands::markSelection(std::function<void(coreapi::ImageRecord&)> change,
                                                          const char* operation, IdWrite write)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), true, true);
    if (!self)
        co_return;
    applyToSelection(change);
    co_await writeForIds(operation, std::move(ids), std::move(write));
}

QCoro::Task<void> GallerySelectionCommands::setFlagForSelection(PhotoFlag flag)
{
    return markSelection([flag](coreapi::ImageRecord& r) { r.flag = storedFlag(flag); }, "update_flag_for_ids",
                         flagWrite(flag));
}

QCoro::Task<void> GallerySelectionCommands::setColorLabelForSelection(ColorLabel label)
{
    return markSelection([label](coreapi::ImageRecord& r) { r.colorLabel = storedColorLabel(label); },
                         "update_color_label_for_ids", colorLabelWrite(label));
}

QCoro::Task<void> GallerySelectionCommands::setRatingForSelection(uint32_t rating)
{
    return markSelection([rating](coreapi::ImageRecord& r) { r.rating = storedRating(rating); },
                         "update_rating_for_ids", ratingWrite(rating));
}

bool GallerySelectionCommands::selectionAllHaveFlag(PhotoFlag flag) const
{
    if (m_view.selection().empty())
        return false;
    for (const std::string& path : m_view.selection()) {
        // A path without a record, or with an unknown flag text, reads as unflagged.
        const coreapi::ImageRecord* record = currentRecordOf(path);
        if (photoFlagFromCatalogueToken(record ? record->flag : std::nullopt) != flag)
            return false;
    }
    return true;
}

bool GallerySelectionCommands::selectionAllHaveColorLabel(ColorLabel label) const
{
    if (m_view.selection().empty())
        return false;
    for (const std::string& path : m_view.selection()) {
        const coreapi::ImageRecord* record = currentRecordOf(path);
        if (colorLabelFromCatalogueToken(record ? record->colorLabel : std::nullopt) != label)
            return false;
    }
    return true;
}

bool GallerySelectionCommands::selectionAllHaveRating(uint32_t stars) const
{
    if (m_view.selection().empty())
        return false;
    for (const std::string& path : m_view.selection()) {
        const coreapi::ImageRecord* record = currentRecordOf(path);
        if (!record || !record->rating || *record->rating != stars)
            return false;
    }
    return true;
}

QCoro::Task<void> GallerySelectionCommands::toggleFlagOnSelection(PhotoFlag flag)
{
    // Photos off the page are never assumed to have the value: such a selection always gets it.
    const bool clear = selectionAllHaveFlag(flag) && m_view.offPageSelectionIDs().empty();
    co_await setFlagForSelection(clear ? PhotoFlag::unflagged : flag);
}

QCoro::Task<void> GallerySelectionCommands::toggleColorLabelOnSelection(ColorLabel label)
{
    const bool clear = selectionAllHaveColorLabel(label) && m_view.offPageSelectionIDs().empty();
    co_await setColorLabelForSelection(clear ? ColorLabel::none : label);
}

QCoro::Task<void> GallerySelectionCommands::toggleRatingOnSelection(uint32_t stars)
{
    const bool clear = selectionAllHaveRating(stars) && m_view.offPageSelectionIDs().empty();
    co_await setRatingForSelection(clear ? 0 : stars);
}

bool GallerySelectionCommands::handleArrowKey(const QKeyEvent* event)
{
    const std::vector<coreapi::ImageRecord>& records = m_view.currentPageImages();
    const int count = static_cast<int>(records.size());
    if (count == 0 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const int columns = std::max(1, m_view.grid()->columnCount());
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Down: step = columns; break;
    case Qt::Key_Up: step = -columns; break;
    default: return false;
    }
    int current = -1;
    if (const auto extent = m_view.selectionExtentIndex(); extent && *extent >= 0 && *extent < count) {
        current = *extent;
    } else {
        const auto first = std::find_if(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
            return m_view.selection().contains(record.filePath);
        });
        // With nothing selected, forward moves start before the first tile, backward ones past the last.
        current = first != records.end() ? static_cast<int>(first - records.begin()) : (step < 0 ? count : -1);
    }
    const int target = std::clamp(current + step, 0, count - 1);
    std::set<std::string> paths;
    std::map<std::string, coreapi::ImageRecord> selected;
    int anchor = target;
    if (event->modifiers() & Qt::ShiftModifier) {
        const auto held = m_view.selectionAnchorIndex();
        anchor = held && *held >= 0 && *held < count ? *held : std::clamp(current, 0, count - 1);
        for (int row = std::min(anchor, target); row <= std::max(anchor, target); ++row) {
            const coreapi::ImageRecord& record = records[static_cast<size_t>(row)];
            paths.insert(record.filePath);
            selected[record.filePath] = record;
        }
    } else {
        const coreapi::ImageRecord& record = records[static_cast<size_t>(target)];
        paths.insert(record.filePath);
        selected[record.filePath] = record;
    }
    m_view.replaceSelection(std::move(paths), std::move(selected), {}, anchor, target);
    m_view.grid()->scrollTo(m_view.gridModel()->index(target));
    const coreapi::ImageRecord& moved = records[static_cast<size_t>(target)];
    if (m_view.detailPanelFilePath() != moved.filePath)
        m_view.showSelectionInDetailPanel(moved);
    return true;
}

bool GallerySelectionCommands::handleGalleryKeyDown(const QKeyEvent* event)
{
    if (handleArrowKey(event))
        return true;
    if (selectionIsEmpty())
        return false;
    if (event->modifiers() & Qt::ControlModifier)
        return false;  // menu shortcuts pass through
    switch (event->key()) {
    case Qt::Key_P: launch(toggleFlagOnSelection(PhotoFlag::pick)); return true;
    case Qt::Key_X: launch(toggleFlagOnSelection(PhotoFlag::reject)); return true;
    case Qt::Key_U: launch(setFlagForSelection(PhotoFlag::unflagged)); return true;
    case Qt::Key_6: launch(toggleColorLabelOnSelection(ColorLabel::red)); return true;
    case Qt::Key_7: launch(toggleColorLabelOnSelection(ColorLabel::yellow)); return true;
    case Qt::Key_8: launch(toggleColorLabelOnSelection(ColorLabel::green)); return true;
    case Qt::Key_9: launch(toggleColorLabelOnSelection(ColorLabel::blue)); return true;
    case Qt::Key_0: launch(toggleColorLabelOnSelection(ColorLabel::purple)); return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5: launch(toggleRatingOnSelection(static_cast<uint32_t>(event->key() - Qt::Key_0))); return true;
    default: return false;
    }
}

void GallerySelectionCommands::setRatingFromTileStars(int index, int stars)
{
    const std::vector<coreapi::ImageRecord>& records = m_view.currentPageImages();
    if (index < 0 || index >= static_cast<int>(records.size()) || stars < 0)
        return;
    launch(rateFromTileStars(records[static_cast<size_t>(index)], static_cast<uint32_t>(stars)));
}

QCoro::Task<void> GallerySelectionCommands::rateFromTileStars(coreapi::ImageRecord record, uint32_t stars)
{
    QPointer self(this);
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    const auto summary = m_view.similarStackSummaries().find(record.id);
    if (summary == m_view.similarStackSummaries().end() || m_view.isStackExpanded(summary->second.groupId)) {
        co_await setRating(stars, record);
        co_return;
    }
    std::vector<int64_t> one{record.id};
    std::vector<int64_t> ids = co_await commandTargetIDs(std::move(one), true, true);
    if (!self)
        co_return;
    const uint32_t value = record.rating && *record.rating == stars ? 0 : stars;
    m_view.updateRecordInMemory(record.filePath, [value](coreapi::ImageRecord& r) { r.rating = storedRating(value); },
                                true);
    co_await writeForIds("update_rating_for_ids", std::move(ids), ratingWrite(value));
}

QCoro::Task<void> GallerySelectionCommands::stackSelectedPhotos()
{
    QPointer self(this);
    if (m_view.selection().size() + m_view.offPageSelectionIDs().size() < 2)
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    const std::vector<coreapi::ImageRecord> records = co_await resolvedSelectedRecords();
    if (!self || records.size() < 2)
        co_return;
    std::vector<int64_t> seeds;
    for (const coreapi::ImageRecord& record : records)
        seeds.push_back(record.id);
    std::vector<int64_t> ids = co_await commandTargetIDs(std::move(seeds), true, true);
    if (!self || ids.size() < 2)
        co_return;
    SimilarStackFileTypeSplitter checker(SimilarStackFileTypeSplitter::coreServices());
    const bool stackable = co_await checker.selectionHasStackableFileType(ids);
    if (!self)
        co_return;
    if (!stackable) {
        SimilarStackFileTypeSplitter::presentNothingToStackAlert(m_view.window());
        co_return;
    }
    // The first selected photo the user sees leads the stack.
    const std::unordered_set<int64_t> targets(ids.begin(), ids.end());
    for (const coreapi::ImageRecord& record : records)
        if (targets.contains(record.id)) {
            std::stable_partition(ids.begin(), ids.end(), [&](int64_t id) { return id == record.id; });
            break;
        }
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    for (size_t rank = 0; rank < ids.size(); ++rank)
        members.push_back({.imageId = ids[rank],
                           .groupId = ids.front(),
                           .representativeId = ids.front(),
                           .memberRank = static_cast<uint32_t>(rank),
                           .distanceToRepresentative = rank == 0 ? std::optional<double>(0.0) : std::nullopt,
                           .threshold = 0});
    const uint64_t replaced =
        co_await coreapi::replaceSimilarPhotoGroupsForIds(ids, std::move(members), kSimilarGroupingIdentifier);
    if (!self || replaced == 0)
        co_return;
    m_view.refreshLiteralStackMemberIDs();
    m_view.replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    auto refreshing = m_view.actions().faces().refreshFaceSearchResults();
    co_await refreshing;
    if (!self)
        co_return;
    co_await m_view.loadPage(m_view.requestedPage().value_or(m_view.currentPage()));
    if (!self)
        co_return;
    // The last page may have gone into a stack shown on an earlier one.
    if (m_view.currentPageImages().empty() && m_view.currentPage() >= 2)
        co_await m_view.loadPage(std::max(m_view.pageCount(), 1));
}

QCoro::Task<void> GallerySelectionCommands::removeSelectionFromShownCollections()
{
    QPointer self(this);
    std::vector<std::string> labels;
    for (const coreapi::QueryPredicate& predicate : m_view.queryState().collections.predicates)
        if (predicate.kind == "collection_is" && predicate.value)
            labels.push_back(*predicate.value);
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), false, true);
    if (!self || labels.empty() || ids.empty())
        co_return;
    co_await removeFromCollections(std::move(ids), std::move(labels));
}

QCoro::Task<void> GallerySelectionCommands::removeFromCollections(std::vector<int64_t> ids,
                                                                  std::vector<std::string> labels)
{
    QPointer self(this);
    const GalleryActionRoutes& routes = m_view.actions().routes();
    if (routes.removeFromCollections) {
        // The application's collection store: the same lease, and its change token moves.
        co_await routes.removeFromCollections(std::move(ids), std::move(labels),
                                              m_view.queryState().flags.rawJpegPairsAsOne);
        if (!self)
            co_return;
    } else if (!ids.empty() && !labels.empty()) {
        std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
        if (claim) {
            if (m_view.queryState().flags.rawJpegPairsAsOne) {
                ids = co_await expandedGroupIDs(std::move(ids), m_observe);
                if (!self)
                    co_return;
            }
            co_await coreapi::removeImagesFromCollections(std::move(ids), std::move(labels));
            if (!self)
                co_return;
        }
    }
    // The removed photos may have left what the page shows.
    co_await clearSelectionAndReload();
}

QCoro::Task<void> GallerySelectionCommands::clearSelectionAndReload()
{
    QPointer self(this);
    m_view.refreshLiteralStackMemberIDs();
    m_view.replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    auto refreshing = m_view.actions().faces().refreshFaceSearchResults();
    co_await refreshing;
    if (!self)
        co_return;
    co_await m_view.loadPage(m_view.requestedPage().value_or(m_view.currentPage()));
    if (!self)
        co_return;
    if (m_view.currentPageImages().empty() && m_view.currentPage() > 1)
        co_await m_view.loadPage(std::max(m_view.pageCount(), 1));
}

QCoro::Task<void> GallerySelectionCommands::presentKeywordSheetForSelection()
{
    QPointer self(this);
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), false, true);
    if (self && m_view.hooks().presentKeywordSheet)
        m_view.hooks().presentKeywordSheet(std::move(ids), m_view.showRawJpegPairsAsOne());
}

QCoro::Task<void> GallerySelectionCommands::presentCollectionSheetForSelection()
{
    QPointer self(this);
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), false, true);
    if (self && m_view.actions().routes().presentCollectionSheet)
        m_view.actions().routes().presentCollectionSheet(std::move(ids), m_view.showRawJpegPairsAsOne());
}

QCoro::Task<void> GallerySelectionCommands::presentKeywordRemoveSheetForSelection()
{
    QPointer self(this);
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), false, true);
    if (self && !ids.empty() && m_view.actions().routes().presentKeywordRemoveSheet)
        m_view.actions().routes().presentKeywordRemoveSheet(std::move(ids));
}

QCoro::Task<void> GallerySelectionCommands::removeKeywordsFromSelection(std::vector<std::string> labels)
{
    QPointer self(this);
    std::vector<int64_t> ids = co_await commandTargetIDs(selectedIDsInDisplayOrder(), false, true);
    if (!self || ids.empty() || labels.empty() || !m_view.actions().routes().removeKeywords)
        co_return;
    co_await m_view.actions().routes().removeKeywords(std::move(ids), std::move(labels));
}

void GallerySelectionCommands::presentKeywordRemoveSheetForPhoto(const coreapi::ImageRecord& photo)
{
    if (m_view.actions().routes().presentKeywordRemoveSheet)
        m_view.actions().routes().presentKeywordRemoveSheet({photo.id});
}

QCoro::Task<void> GallerySelectionCommands::removeKeywordsFromPhoto(std::vector<std::string> labels,
                                                                    coreapi::ImageRecord photo)
{
    if (labels.empty() || !m_view.actions().routes().removeKeywords)
        co_return;
    std::vector<int64_t> ids{photo.id};
    co_await m_view.actions().routes().removeKeywords(std::move(ids), std::move(labels));
}

bool GallerySelectionCommands::selectForContextMenu(const coreapi::ImageRecord& record, int index)
{
    if (m_view.selection().contains(record.filePath))
        return false;
    m_view.replaceSelection({record.filePath}, {{record.filePath, record}}, {}, index, index);
    return true;
}

void GallerySelectionCommands::revealSelectionInFileManager()
{
    std::vector<coreapi::ImageRecord> records;
    for (const std::string& path : m_view.selection())
        if (const auto held = m_view.selectionRecords().find(path); held != m_view.selectionRecords().end())
            records.push_back(held->second);
    if (records.empty())
        return;
    launch(revealFiles(std::move(records)));
}

QCoro::Task<void> GallerySelectionCommands::revealFiles(std::vector<coreapi::ImageRecord> records)
{
    std::vector<std::string> files;
    if (const auto& handOut = m_view.actions().routes().editableFiles) {
        QPointer self(this);
        auto preparing = handOut(std::move(records));
        files = co_await std::move(preparing);
        if (!self)
            co_return;
    } else {
        for (const coreapi::ImageRecord& record : records)
            files.push_back(record.filePath);
    }
    if (files.empty())
        co_return;  // every one left out: the user has been told, or called it off
    if (m_reveal)
        co_await m_reveal(std::move(files));
    else
        co_await revealInFileManager(std::move(files));
}

QCoro::Task<void> GallerySelectionCommands::selectAllInGallery()
{
    QPointer self(this);
    const GalleryQueryState state = m_view.queryState();
    if (state.browse.kind != BrowseSelection::Kind::dates && state.reach.unsettled())
        co_return;
    m_view.setSelectAllReadFailed(false);
    const uint64_t epoch = m_view.selectionEpoch();
    const std::set<int64_t> selectedBefore = selectedImageIDs();
    const GalleryScopeSignature signature = querySignature(state);

    std::optional<std::vector<int64_t>> answer = co_await m_view.gallerySelectAllIDs();
    if (!self || !answer)
        co_return;
    const GalleryQueryState now = m_view.queryState();
    if (m_view.selectionEpoch() != epoch || selectedImageIDs() != selectedBefore || now.browse != state.browse ||
        now.reach != state.reach || querySignature(now) != signature)
        co_return;  // stale: whoever changed the state decides what is selected
    if (answer->empty()) {
        // The gallery shows photos, so an empty answer is a failed read; the selection stays.
        if (m_view.totalCount() > 0 && !m_view.isLoading())
            m_view.setSelectAllReadFailed(true);
        co_return;
    }
    std::unordered_set<int64_t> scope(answer->begin(), answer->end());
    std::set<std::string> paths;
    std::map<std::string, coreapi::ImageRecord> records;
    for (const coreapi::ImageRecord& record : m_view.currentPageImages())
        if (scope.contains(record.id) && paths.insert(record.filePath).second)
            records[record.filePath] = record;
    for (const auto& [path, record] : m_view.selectionRecords())
        if (scope.contains(record.id) && paths.insert(path).second)
            records[path] = record;
    for (const auto& [path, record] : records)
        scope.erase(record.id);
    // Every id now comes from the scope, none from a member chosen inside an opened stack.
    m_view.clearLiteralStackMemberIDs();
    m_view.replaceSelection(std::move(paths), std::move(records), std::set<int64_t>(scope.begin(), scope.end()),
                            std::nullopt, std::nullopt);
    m_view.advanceSelectionEpoch();
}

}  // namespace ovelmere
