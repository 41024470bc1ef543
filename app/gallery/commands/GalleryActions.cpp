/*
 * Joins the Photos tab's state to the helpers that carry out its menu commands. A published page
 * starts the counterpart and face-recognition lookups, face search requests open their sheets over
 * the view's window, and menu items and counts are worked out from the view's current selection,
 * stacks and query when asked for. The curation lease is shared with the copy and face helpers,
 * and also counts when asking whether a backup or restore is running.
 */
#include "app/gallery/commands/GalleryActions.h"

#include <QMenu>
#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/gallery/commands/GalleryContextMenu.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GalleryMaterialize.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/faces/FacePickerSheet.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/faces/ManualFaceSelectionSheet.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentReader.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// Members are initialised in the header's declaration order, so m_faces must stay declared before
// m_faceMenu, which dereferences it here, and m_routes before the helpers that receive it.
GalleryActions::GalleryActions(PhotosView& view, platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_preferences(preferences)
    , m_open(new GalleryOpenActions(view, preferences, m_routes, this))
    , m_copies(new GalleryCopyCommands(view, preferences, m_routes, this))
    , m_faces(new GalleryFaceSearch(view, preferences, this))
    , m_faceMenu(new GalleryFaceRecognitionMenu(view, *m_faces, m_routes, this))
    , m_materialize(new GalleryMaterialize(view, m_routes, this))
{
    // The picker opens over the tab's window whenever a request is set.
    connect(m_faces, &GalleryFaceSearch::pickerRequestChanged, this, [this] {
        // The request is tested because the optional may be empty when the change signal arrives,
        // and a hidden tab opens no sheet. The busy check is passed as a closure, so the sheet
        // gets the state at the moment it asks rather than the one at opening.
        if (m_faces->pickerRequest() && m_view.isVisible())
            FacePickerSheet::present(*m_faces, *m_faces->pickerRequest(), m_view.window(),
                                     {.textScale = currentTextScale(m_preferences),
                                      .backupOrRestoreBusy = [this] { return backupOrRestoreRunning(); }});
    });
    connect(&m_view, &PhotosView::pagePublished, this, &GalleryActions::prefetchForPage);
    connect(m_faces, &GalleryFaceSearch::manualFaceSelectionRequestChanged, this, [this] {
        if (m_faces->manualFaceSelectionRequest() && m_view.isVisible())
            ManualFaceSelectionSheet::present(*m_faces, *m_faces->manualFaceSelectionRequest(), m_view.window(),
                                              {.textScale = currentTextScale(m_preferences),
                                               .backupOrRestoreBusy = [this] { return backupOrRestoreRunning(); }});
    });
}

GalleryActions::~GalleryActions() = default;

void GalleryActions::setCurationLease(CatalogueCurationLease* lease)
{
    m_lease = lease;
    m_copies->setCurationLease(lease);
    m_faces->setCurationLease(lease);
    m_faceMenu->setCurationLease(lease);
}

void GalleryActions::prefetchForPage()
{
    // Every photo of the page: the catalogue pairs a JPEG with its RAW and a RAW with its JPEG,
    // and answers nothing for other kinds.
    m_open->prefetchCounterparts(m_view.currentPageImages());
    reloadFaceRecognitionMenuStates();
}

void GalleryActions::faceRecognitionIndexDidChange()
{
    reloadFaceRecognitionMenuStates();
}

void GalleryActions::reloadFaceRecognitionMenuStates()
{
    // Forgetting comes first and also happens for an empty page, so no state of an earlier page is
    // left when nothing new is requested.
    m_faceMenu->forgetMenuStates();
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : m_view.currentPageImages())
        ids.push_back(record.id);
    if (!ids.empty())
        m_faceMenu->loadFaceRecognitionMenuStates(std::move(ids));
}

bool GalleryActions::backupOrRestoreRunning() const
{
    // Either source is enough. The hook is tested before the call because calling an empty
    // std::function throws.
    return (m_view.hooks().backupOrRestoreRunning && m_view.hooks().backupOrRestoreRunning()) ||
           (m_lease && m_lease->backupOrRestoreRunning());
}

std::optional<int64_t> GalleryActions::copyAllCount() const
{
    // Without installed commands the count works from an empty record list, unlike resizedCount,
    // which falls back to the remembered records.
    const std::vector<coreapi::ImageRecord> selected =
        m_view.commands() ? m_view.commands()->selectedRecordsInDisplayOrder() : std::vector<coreapi::ImageRecord>{};
    return wholeStackCopyCount(m_preferences.boolValue("collapseSimilarPhotos"), selected,
                               m_view.selectionState().offPageSelectionIDs.size(), m_view.similarStackSummaries(),
                               m_view.tabState().expandedSimilarGroupIDs);
}

int64_t GalleryActions::resizedCount() const
{
    // The fallback walks a map keyed by path, so its records come in path order and not in display
    // order.
    std::vector<coreapi::ImageRecord> selected;
    if (m_view.commands())
        selected = m_view.commands()->selectedRecordsInDisplayOrder();
    else
        for (const auto& entry : m_view.selectionRecords())
            selected.push_back(entry.second);
    return resizedCopyCount(selected, m_view.selectionState().offPageSelectionIDs.size(), m_view.tabState().mediaType);
}

GallerySelectionMenuState GalleryActions::selectionMenuState() const
{
    // Paths and off-page ids are added: 12 selected paths and 30 ids without a record give 42.
    return {.selectionCount = static_cast<int64_t>(m_view.selection().size() +
                                                   m_view.selectionState().offPageSelectionIDs.size()),
            .copyAllCount = copyAllCount(),
            .resizedCount = resizedCount(),
            // The remembered folder's display path, as the tile menu reads it: a resolve here ran on
            // every selection change and could rewrite the preferences file.
            .defaultDestinationSet =
                m_routes.defaultDestinationDisplayPath && !m_routes.defaultDestinationDisplayPath().isEmpty()};
}

QAction* GalleryActions::stackMenuItem(const coreapi::ImageRecord& record, QObject* parent)
{
    // The actions hold a guarded pointer because a menu item can be triggered after the view is
    // gone.
    QPointer<PhotosView> view(&m_view);
    const GalleryTabState& state = m_view.tabState();
    // An open stack is recognised by both lookups: the photo must map to a group, and that group
    // must still be among the expanded ones.
    if (const auto member = state.expandedSimilarGroupByImageID.find(record.id);
        member != state.expandedSimilarGroupByImageID.end() && state.expandedSimilarGroupIDs.contains(member->second)) {
        const int64_t group = member->second;
        return new ClosureMenuItem(QStringLiteral("Collapse Stack"), [view, group] {
            if (view)
                view->collapseSimilarStack(group);
        }, parent);
    }
    // Summaries are keyed by the representative's id, so another member of a closed stack finds
    // nothing here. A logicalCount of 1 gives no item, 2 gives Expand Stack.
    const auto summary = m_view.similarStackSummaries().find(record.id);
    if (summary == m_view.similarStackSummaries().end() || summary->second.logicalCount <= 1 ||
        state.expandedSimilarGroupIDs.contains(summary->second.groupId))
        return nullptr;
    // The record is captured by value, since the caller's reference need not last until the click.
    return new ClosureMenuItem(QStringLiteral("Expand Stack"), [view, record] {
        if (view)
            view->expandSimilarStack(record);
    }, parent);
}

QMenu* GalleryActions::galleryContextMenu(int index, QWidget* parent)
{
    return buildGalleryContextMenu(m_view, *this, index, parent);
}

std::vector<std::string> GalleryActions::queryKeywords() const
{
    std::vector<FilterSegment> segments;
    for (const coreapi::QueryPredicate& predicate : m_view.tabState().findPredicates)
        if (std::optional<SegmentKind> kind = segmentKind(predicate))
            segments.push_back(FilterSegment::make(std::move(*kind)));
    return KeywordRemoveSheet::queryKeywords(segments);
}

}  // namespace ovelmere
