/*
 * Shows the processing status as a scrolling column of rows that is thrown away and rebuilt on
 * each refresh. Changes in the sources, the saved results or the text size go through
 * scheduleRebuild(), which folds a burst into one queued rebuildNow(). That method reads the
 * current snapshot through ProcessingStatusContent, orders the stages and creates a row view for
 * each model. Only the start times of estimated bars and the text scale carry over from one
 * rebuild to the next.
 */
#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"

#include <cmath>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/ProcessingStatusRowView.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Points between the rows of one kind. The search build's row and its estimated bar read as one
// part, closer together than two kinds.
int spacingWithinKind(ProcessingStage stage)
{
    return stage == ProcessingStage::search ? 5 : 14;
}

}  // namespace

// The sources and preferences are held by reference and must outlive the view, whose destructor
// still uses the preferences. The saved results may be null, and an empty showLibrary leaves the
// button without effect.
ProcessingStatusContentView::ProcessingStatusContentView(ProcessingStatusSources& sources,
                                                         platform::Preferences& preferences,
                                                         ProcessingStatusSavedResults* savedResults,
                                                         std::function<void()> showLibrary, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_preferences(preferences)
    , m_savedResults(savedResults)
    , m_showLibraryAction(std::move(showLibrary))
{
    setAccessibleName(QStringLiteral("Processing Status"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setAccessibleName(QStringLiteral("Processing status rows"));
    scroll->setFocusPolicy(Qt::NoFocus);  // the panel never takes keyboard focus
    outer->addWidget(scroll);

    auto* body = new QWidget(scroll);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    m_heading = new QLabel(QStringLiteral("Processing Status"), body);
    m_caption = new QLabel(QStringLiteral("What Ovelmere is working on now, and how the last jobs ended."), body);
    m_caption->setWordWrap(true);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    m_showLibrary = new QPushButton(QStringLiteral("Show Library"), body);
    m_showLibrary->setToolTip(QStringLiteral("Return to the library. Processing continues and results are kept."));
    m_showLibrary->setAccessibleName(QStringLiteral("Show Library"));
    m_showLibrary->setFocusPolicy(Qt::NoFocus);
    connect(m_showLibrary, &QPushButton::clicked, this, [this] {
        if (m_showLibraryAction)
            m_showLibraryAction();
    });
    stack->addWidget(m_heading);
    stack->addWidget(m_caption);
    stack->addWidget(m_showLibrary, 0, Qt::AlignLeft);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(14);
    stack->addLayout(m_rows);
    stack->addStretch(1);
    scroll->setWidget(body);

    connect(&m_sources, &ProcessingStatusSources::changed, this, &ProcessingStatusContentView::scheduleRebuild);
    if (m_savedResults)
        connect(m_savedResults, &ProcessingStatusSavedResults::resultsChanged, this,
                &ProcessingStatusContentView::scheduleRebuild);
    // The observer holds a guarded pointer because the queued call may run after the view is gone.
    // Queuing on the application object moves the request to that object's thread, whichever
    // thread reported the change.
    QPointer<ProcessingStatusContentView> self(this);
    m_preferenceObserver = m_preferences.addObserver([self](const std::string& key) {
        if (key != kTextSizePreferenceKey)
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->scheduleRebuild();
        }, Qt::QueuedConnection);
    });
    // The first fill is direct, so the rows exist as soon as the constructor returns.
    rebuildNow();
}

ProcessingStatusContentView::~ProcessingStatusContentView()
{
    // Without this the preferences would keep a callback for a view that no longer exists.
    m_preferences.removeObserver(m_preferenceObserver);
}

void ProcessingStatusContentView::scheduleRebuild()
{
    // Three changes before the event loop runs again give one rebuild, which reads the latest
    // snapshot and so covers all three.
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QMetaObject::invokeMethod(this, &ProcessingStatusContentView::rebuildNow, Qt::QueuedConnection);
}

// Collects the row views in display order by walking the same two shapes that rebuildNow() builds:
// a row placed directly in the column, or a plain widget whose layout holds several rows. Changing
// that nesting means changing this walk. The pointers are valid only until the next rebuild
// deletes the views.
std::vector<ProcessingStatusRowView*> ProcessingStatusContentView::rowViews() const
{
    std::vector<ProcessingStatusRowView*> views;
    for (int index = 0; index < m_rows->count(); ++index) {
        QWidget* shown = m_rows->itemAt(index)->widget();
        if (auto* view = qobject_cast<ProcessingStatusRowView*>(shown)) {
            views.push_back(view);
            continue;
        }
        // A kind with several rows shows them as one group.
        QLayout* group = shown ? shown->layout() : nullptr;
        for (int row = 0; group && row < group->count(); ++row)
            if (auto* view = qobject_cast<ProcessingStatusRowView*>(group->itemAt(row)->widget()))
                views.push_back(view);
    }
    return views;
}

void ProcessingStatusContentView::rebuildNow()
{
    // Cleared first, so a change that arrives during the rebuild schedules another one and is not
    // lost.
    m_rebuildScheduled = false;
    const double previousScale = m_textScale;
    m_textScale = currentTextScale(m_preferences);
    QFont base = font();
    // The base size follows the scale: 13 points at 1.0, 19.5 at 1.5.
    base.setPointSizeF(13 * m_textScale);
    setFont(base);
    m_heading->setFont(scaledFont(TextStyle::headline, m_textScale));
    m_caption->setFont(scaledFont(TextStyle::caption, m_textScale));

    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // both are deleted, the widget first because it is reached through the item. Deleting a group
    // widget takes its layout and rows with it.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ProcessingStatusSnapshot& snapshot = m_sources.snapshot();
    const ProcessingStatusContent content(
        snapshot, {.preferences = &m_preferences, .savedResults = m_savedResults.data(),
                   .waitingFacts = ProcessingStatusContent::waitingFacts(snapshot)});
    // Inactive kinds are kept after the active ones, because they may still have rows to show.
    m_shownStages = orderedStages(content.activeStages());
    // Filled afresh on each rebuild, so a bar that is no longer shown drops out of the record.
    std::map<std::string, QDateTime> starts;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (ProcessingStage stage : m_shownStages) {
        const std::vector<ProcessingStatusRowModel> models = content.rows(stage);
        QVBoxLayout* place = m_rows;
        // One model goes straight into the column and none adds nothing; a group is made only for
        // two or more, named after its first row for accessibility.
        if (models.size() > 1) {
            auto* group = new QWidget(this);
            group->setAccessibleName(QString::fromStdString(models.front().title));
            place = new QVBoxLayout(group);
            place->setContentsMargins(0, 0, 0, 0);
            place->setSpacing(spacingWithinKind(stage));
            m_rows->addWidget(group);
        }
        for (const ProcessingStatusRowModel& model : models) {
            // An estimated bar's clock starts when the bar is first shown, not when its row was.
            const auto known = m_estimateStarts.find(model.identity);
            // A bar first shown at 10:00:00 keeps that start when a rebuild at 10:00:30 replaces
            // its view, so its estimate does not begin again.
            const QDateTime startedAt = known == m_estimateStarts.end() ? now : known->second;
            if (model.showsEstimate())
                starts[model.identity] = startedAt;
            place->addWidget(new ProcessingStatusRowView(model, m_textScale, startedAt, this));
        }
    }
    // Replaces the old map as a whole: an identity that vanishes for one rebuild and then returns
    // starts a new clock.
    m_estimateStarts = std::move(starts);
    // Emitted last, when the rows already have the new scale, and only for a real change; the
    // small tolerance ignores rounding differences.
    if (std::abs(m_textScale - previousScale) > 1e-9)
        emit textScaleChanged(m_textScale);
}

}  // namespace ovelmere
