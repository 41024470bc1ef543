/*
 * Keeps the number of materializable photos in the selection current and starts the materialize
 * run for the selection or for one photo. Each selection change starts a probe with a new serial,
 * and only the answer with the latest serial is stored. A selection held wholly by the page is
 * widened, read and counted; one with off-page ids gets a yes or no on a capped id list. The work
 * itself goes through routes that may be unset, so they are tested before a call.
 */
#include "app/gallery/commands/GalleryMaterialize.h"

#include <set>

#include <QPointer>

#include "app/fileimport/materialize/MaterializeClassification.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"

namespace ovelmere {

namespace {

constexpr size_t kRecordChunk = 5000;

// The first `limit` ids of the probe order over the selection (the off-page ids and the page's
// selected records): the selected ids the page shows, in display order, then the others
// ascending. Only the part of the selection that order can reach is taken: after Select All the
// off-page ids may be the whole catalogue.
std::vector<int64_t> firstProbeIDs(const std::set<int64_t>& offPage, const std::vector<coreapi::ImageRecord>& records,
                                   const std::vector<coreapi::ImageRecord>& display, size_t limit)
{
    std::set<int64_t> reachable;
    for (const coreapi::ImageRecord& record : records)
        reachable.insert(record.id);
    std::vector<int64_t> displayIDs;
    displayIDs.reserve(display.size());
    for (const coreapi::ImageRecord& record : display) {
        displayIDs.push_back(record.id);
        if (offPage.contains(record.id))
            reachable.insert(record.id);
    }
    // Ids already reachable do not count towards the limit, so enough others are taken to fill the
    // result even if none is displayed. With limit 3, off-page ids 2, 5, 7, 9 and only 9
    // displayed, 9 is in already and 2, 5, 7 join it; the order 9, 2, 5, 7 is then cut to 9, 2, 5.
    size_t taken = 0;
    for (auto id = offPage.begin(); id != offPage.end() && taken < limit; ++id)
        taken += reachable.insert(*id).second ? 1 : 0;
    std::vector<int64_t> ordered = orderedSelectionIDs(reachable, displayIDs);
    if (ordered.size() > limit)
        ordered.resize(limit);
    return ordered;
}

}  // namespace

GalleryMaterialize::GalleryMaterialize(PhotosView& view, GalleryActionRoutes& routes, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_routes(routes)
{
    connect(&m_view, &PhotosView::selectionChanged, this, &GalleryMaterialize::refreshMaterializeProbe);
}

// Without a route the answer is false; calling an empty std::function would throw.
bool GalleryMaterialize::needsMaterialize(const std::string& path) const
{
    return m_routes.needsMaterialize && m_routes.needsMaterialize(path);
}

void GalleryMaterialize::refreshMaterializeProbe()
{
    // Raised before the empty check, so that clearing the selection also outdates a probe still
    // waiting.
    const uint64_t serial = ++m_probeSerial;
    std::vector<coreapi::ImageRecord> records =
        m_view.commands() ? m_view.commands()->selectedRecordsInDisplayOrder() : std::vector<coreapi::ImageRecord>{};
    const RevisedIDSet& offPage = m_view.selectionState().offPageSelectionIDs;
    if (records.empty() && offPage.empty()) {
        setMaterializableCount(serial, 0);
        return;
    }
    // Left empty when the page holds the whole selection, which tells the probe to count exactly.
    std::vector<int64_t> capped;
    if (!offPage.empty())
        capped = firstProbeIDs(offPage.ids(), records, m_view.galleryDisplayRecords(), static_cast<size_t>(kProbeLimit));
    // The returned task is not kept: a QCoro task starts at once and runs on after its handle is
    // gone.
    probeMaterializableCount(std::move(capped), std::move(records), serial);
}

QCoro::Task<void> GalleryMaterialize::probeMaterializableCount(std::vector<int64_t> cappedIDs,
                                                               std::vector<coreapi::ImageRecord> records,
                                                               uint64_t serial)
{
    // This object may be destroyed during a wait, so self is tested after each one before a member
    // is read.
    QPointer self(this);
    if (cappedIDs.empty()) {
        auto resolving = targetRecords(std::move(records));
        std::vector<coreapi::ImageRecord> targets = co_await resolving;
        // A probe overtaken by a newer selection stops here and spares the counting request.
        if (!self || serial != m_probeSerial || !m_routes.materializableCount)
            co_return;
        auto counting = m_routes.materializableCount(std::move(targets));
        const int64_t count = co_await counting;
        if (self)
            setMaterializableCount(serial, count);
        co_return;
    }
    if (!m_routes.hasMaterializable)
        co_return;
    auto asking = m_routes.hasMaterializable(std::move(cappedIDs), kProbeLimit);
    const bool any = co_await asking;
    // On this path 1 means that some photo was found, not how many.
    if (self)
        setMaterializableCount(serial, any ? 1 : 0);
}

QCoro::Task<std::vector<coreapi::ImageRecord>> GalleryMaterialize::targetRecords(
    std::vector<coreapi::ImageRecord> records)
{
    // Guards the view rather than this object, since no member is read after the wait; callers
    // test their own self.
    QPointer<PhotosView> view(&m_view);
    if (records.empty() || !m_view.commands())
        co_return {};
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : records)
        ids.push_back(record.id);
    auto widening = m_view.commands()->commandTargetIDs(std::move(ids), true, true);
    std::vector<int64_t> targets = co_await widening;
    if (!view)
        co_return {};
    auto reading = imageRecords(std::move(targets), kRecordChunk, false);
    co_return co_await reading;
}

// Resolves the selection, then widens it, then hands the records over. The commands pointer is
// used only before the first wait, and the route is tested again afterwards because it may have
// changed meanwhile.
QCoro::Task<void> GalleryMaterialize::materializeSelection()
{
    QPointer self(this);
    GallerySelectionCommands* commands = m_view.commands();
    if (!commands || !m_routes.materialize)
        co_return;
    auto resolving = commands->resolvedSelectedRecords();
    std::vector<coreapi::ImageRecord> selected = co_await resolving;
    if (!self)
        co_return;
    auto widening = targetRecords(std::move(selected));
    std::vector<coreapi::ImageRecord> targets = co_await widening;
    // An empty list too: the service tells the user there is nothing to materialize.
    if (!self || !m_routes.materialize)
        co_return;
    auto running = m_routes.materialize(std::move(targets));
    co_await running;
}

// Passes on just the given record, without the widening a selection gets. Nothing of this object
// is read after the wait, so no guard is needed.
QCoro::Task<void> GalleryMaterialize::materializePhoto(coreapi::ImageRecord record)
{
    if (!m_routes.materialize)
        co_return;
    auto running = m_routes.materialize({std::move(record)});
    co_await running;
}

// Drops late answers: if a probe with serial 4 reports after a selection change has raised the
// current serial to 5, its count is ignored.
void GalleryMaterialize::setMaterializableCount(uint64_t serial, int64_t count)
{
    if (serial != m_probeSerial || count == m_materializableCount)
        return;
    m_materializableCount = count;
}

}  // namespace ovelmere
