#include "app/gallery/search/GallerySearchSheet.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/grid/UIPalette.h"
#include "app/gallery/search/SearchConditionBuilder.h"
#include "app/infrastructure/widgets/HoverHighlight.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "app/query/FilterSegmentSummary.h"
#include "app/infrastructure/widgets/TintedPixmap.h"

namespace ovelmere {

namespace {

const QString kBusyHelp = QStringLiteral(
    "A search is already running. Wait for it to finish, or press Stop beside its progress bar at the bottom of the "
    "window.");

QString numericHelp(const std::optional<BuilderSubject>& subject)
{
    if (!subject || subject->kind != BuilderSubject::Kind::numeric)
        return {};
    switch (subject->numericField) {
    case NumericField::eyesOpenCount:
        return QStringLiteral("The number of faces in the photo whose eyes are open. It counts faces, not single eyes.");
    case NumericField::blinkRiskCount:
        return QStringLiteral(
            "The number of faces in the photo that may be blinking. It counts faces, not single eyes.");
    case NumericField::negativeConfidence:
        return QStringLiteral(
            "How sure the app is that a photo is a film negative, from 0 to 100. Black-and-white photos at 79 or "
            "more, and color photos at 70 or more, already carry the keywords film negative and negative.");
    default: return {};
    }
}

// Return in the saved list runs the highlighted query; with no highlighted row it is passed on.
class SavedQueryList : public QListWidget {
public:
    std::function<bool()> onReturn{};
    std::function<void()> onHidden{};  // also when the popup closes itself on a click outside
    QWidget* button = nullptr;          // the button that opens the list

protected:
    // A press outside the open list comes to the list itself, not to its viewport, and a scroll
    // area passes it by: the list closes itself here, as a popup does.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (!rect().contains(press->position().toPoint())) {
                // A press on the list's button goes no further: replayed to the button, it
                // would open the list again.
                const QPoint at = press->globalPosition().toPoint();
                setAttribute(Qt::WA_NoMouseReplay, button && button->rect().contains(button->mapFromGlobal(at)));
                close();
                return true;
            }
        }
        return QListWidget::event(event);
    }

    void hideEvent(QHideEvent* event) override
    {
        QListWidget::hideEvent(event);
        if (onHidden)
            onHidden();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReturn && onReturn()) {
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

}  // namespace

GallerySearchSheet::GallerySearchSheet(GallerySearchModel& model, coreapi::MediaType mediaType,
                                       std::function<void()> onCommit, SearchSheetGuards guards, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_mediaType(mediaType)
    , m_onCommit(std::move(onCommit))
    , m_guards(std::move(guards))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Query"));
    setAccessibleName(QStringLiteral("Query"));
    setMinimumSize(940, 360);
    setMaximumSize(1240, 860);
    resize(1020, 380);

    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(20, 20, 20, 20);
    panel->setSpacing(12);
    m_title = new QLabel(QStringLiteral("Query"));
    QPalette titleColour = m_title->palette();
    titleColour.setColor(QPalette::WindowText, UIPalette::gray224);
    m_title->setPalette(titleColour);
    panel->addWidget(m_title);

    m_builder = new SearchConditionBuilder(m_state, mediaType);
    connect(m_builder, &SearchConditionBuilder::stateChanged, this, [this] {
        rebuildStrip();
        updateCommands();
    });
    connect(m_builder, &SearchConditionBuilder::draftEdited, this, &GallerySearchSheet::updateCommands);
    panel->addWidget(m_builder);
    m_numericHelp = new QLabel;
    m_numericHelp->setWordWrap(true);
    m_numericHelp->setMaximumWidth(640);
    m_numericHelp->setForegroundRole(QPalette::PlaceholderText);
    panel->addWidget(m_numericHelp);

    m_emptyCaption = new QLabel(m_model.tab() == SemanticSearchTab::gallery
                                    ? QStringLiteral("No conditions yet. Add one to search the gallery.")
                                    : QStringLiteral("No conditions yet. Add one to search the catalog."));
    m_emptyCaption->setForegroundRole(QPalette::PlaceholderText);
    panel->addWidget(m_emptyCaption);
    m_stripArea = new QScrollArea;
    m_stripArea->setWidgetResizable(true);
    m_stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripArea->setFrameShape(QFrame::NoFrame);
    m_stripArea->setAccessibleName(QStringLiteral("Conditions"));
    m_stripArea->setFixedHeight(48);
    panel->addWidget(m_stripArea);
    panel->addStretch(1);

    auto* footer = new QHBoxLayout;
    m_saveQuery = new QPushButton(QStringLiteral("Save Query…"));
    m_saveQuery->setAccessibleName(QStringLiteral("Save Query…"));
    m_saveQuery->setToolTip(
        QStringLiteral("Save this query under a name. A condition you’re still building is added first."));
    applyPrimaryDialogButtonStyle(*m_saveQuery);
    connect(m_saveQuery, &QPushButton::clicked, this, &GallerySearchSheet::openSaveField);
    footer->addWidget(m_saveQuery);
    m_saveNameField = new QLineEdit;
    m_saveNameField->setPlaceholderText(QStringLiteral("query name"));
    m_saveNameField->setAccessibleName(QStringLiteral("Query name"));
    m_saveNameField->setFixedWidth(170);
    // Any change of the name, typed or set through the accessibility bus, decides whether Save can run.
    connect(m_saveNameField, &QLineEdit::textChanged, this, &GallerySearchSheet::updateCommands);
    connect(m_saveNameField, &QLineEdit::returnPressed, this, [this] {
        if (canSave())
            save();
    });
    footer->addWidget(m_saveNameField);
    m_saveButton = new QPushButton(QStringLiteral("Save"));
    m_saveButton->setAccessibleName(QStringLiteral("Save"));
    m_saveButton->setToolTip(QStringLiteral("Save this query under the name you typed (Return)"));
    m_saveButton->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    footer->addWidget(m_saveButton);
    m_closeSaveField = new QToolButton;
    m_closeSaveField->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    m_closeSaveField->setText(QStringLiteral("×"));
    m_closeSaveField->setAccessibleName(QStringLiteral("Close without saving"));
    m_closeSaveField->setToolTip(QStringLiteral("Close without saving"));
    connect(m_closeSaveField, &QToolButton::clicked, this, [this] {
        m_showSaveField = false;
        m_saveNameField->clear();
        updateCommands();
    });
    footer->addWidget(m_closeSaveField);

    m_savedButton = new QPushButton(QStringLiteral("Saved ▾"));
    m_savedButton->setAccessibleName(QStringLiteral("Saved"));
    m_savedButton->setToolTip(QStringLiteral("Recall or delete a saved query"));
    m_savedButton->setCheckable(true);
    m_savedButton->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_savedButton);
    footer->addWidget(m_savedButton);
    auto* savedList = new SavedQueryList;
    savedList->setParent(this, Qt::Popup);
    savedList->onReturn = [this] {
        if (!m_highlightedSavedID)
            return false;
        for (const coreapi::SavedQueryInfo& info : m_savedQueries)
            if (info.id == *m_highlightedSavedID) {
                runSavedQuery(info.id, QString::fromStdString(info.name));
                return true;
            }
        return false;
    };
    savedList->onHidden = [this] { m_savedButton->setChecked(false); };
    savedList->button = m_savedButton;
    m_savedList = savedList;
    m_savedList->setAccessibleName(QStringLiteral("Saved queries"));
    QPalette popover = m_savedList->palette();
    popover.setColor(QPalette::Base, UIPalette::gray56);
    m_savedList->setPalette(popover);
    HoverHighlight::apply(m_savedList);
    m_savedList->setFixedWidth(260);
    connect(m_savedButton, &QPushButton::toggled, this, [this](bool open) {
        m_savedButton->setText(open ? QStringLiteral("Saved ▴") : QStringLiteral("Saved ▾"));
        if (!open) {
            m_savedList->hide();
            return;
        }
        rebuildSavedList();
        m_savedList->move(m_savedButton->mapToGlobal(QPoint(0, m_savedButton->height())));
        m_savedList->show();
    });
    connect(m_savedList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        m_highlightedSavedID = item ? std::optional<int64_t>(item->data(Qt::UserRole).toLongLong()) : std::nullopt;
    });
    connect(m_savedList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        runSavedQuery(item->data(Qt::UserRole).toLongLong(), item->data(Qt::UserRole + 1).toString());
    });

    m_confirmation = new QLabel;
    // A screen reader reads the label's own text ("Saved as …"), so it keeps no fixed name.
    m_confirmation->setAccessibleDescription(QStringLiteral("Save result"));
    QPalette green = m_confirmation->palette();
    green.setColor(QPalette::WindowText, QColor(0x6b, 0xd4, 0x7b));
    m_confirmation->setPalette(green);
    footer->addWidget(m_confirmation);
    m_clearQuery = new QPushButton(QStringLiteral("Clear Query"));
    m_clearQuery->setAccessibleName(QStringLiteral("Clear Query"));
    m_clearQuery->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_clearQuery);
    m_clearQuery->setToolTip(m_model.tab() == SemanticSearchTab::gallery
                                 ? QStringLiteral("Remove the active query and show every photo in the current view again")
                                 : QStringLiteral("Remove the active query and show every photo"));
    connect(m_clearQuery, &QPushButton::clicked, this, &GallerySearchSheet::clearQuery);
    footer->addWidget(m_clearQuery);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    m_cancel->setToolTip(QStringLiteral("Close without changing the query (Esc)"));
    m_cancel->setAutoDefault(false);
    applyCancelDialogButtonStyle(*m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_search = new QPushButton(QStringLiteral("Search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setDefault(true);
    applyPrimaryDialogButtonStyle(*m_search);
    connect(m_search, &QPushButton::clicked, this, &GallerySearchSheet::search);
    footer->addWidget(m_search);
    panel->addLayout(footer);

    connect(&m_model.runner(), &SemanticSearchRunner::searchingChanged, this, &GallerySearchSheet::updateCommands);
    if (m_guards.followBackupOrRestore)
        m_guards.followBackupOrRestore(this, [this, busy = backupOrRestoreRuns()]() mutable {
            // The service tells of every step of a run; only a start or an end changes the sheet.
            const bool now = backupOrRestoreRuns();
            if (std::exchange(busy, now) == now)
                return;
            updateCommands();
            if (m_savedList->isVisible())
                rebuildSavedList();
        });
    setTextScale(1.0);
    refresh();
}

void GallerySearchSheet::setTextScale(double scale)
{
    m_textScale = scale;
    m_builder->setTextScale(scale);
    rebuildStrip();
    setMinimumHeight(qRound(360 * scale));
    resize(width(), std::min(qRound(380 * scale), maximumHeight()));
    QFont body = font();
    body.setPointSizeF(13 * scale);
    setFont(body);
    m_title->setFont(scaledFont(TextStyle::headline, scale));
    m_emptyCaption->setFont(scaledFont(TextStyle::caption, scale));
    m_numericHelp->setFont(scaledFont(TextStyle::caption2, scale));
    m_confirmation->setFont(scaledFont(TextStyle::caption, scale));
}

void GallerySearchSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_taken)
        return;
    m_taken = true;
    if (std::optional<FilterQuery> draft = m_model.takeUnappliedDialogDraft()) {
        m_state.segments = std::move(draft->segments);
        m_state.connectors = std::move(draft->connectors);
    } else {
        m_state.segments = m_model.segments();
        m_state.connectors = m_model.connectors();
    }
    refresh();
    reloadSavedQueries();
}

QString GallerySearchSheet::saveConfirmation() const
{
    return m_saveConfirmation.value_or(QString());
}

void GallerySearchSheet::refresh()
{
    m_builder->rebuild();
    rebuildStrip();
    updateCommands();
}

bool GallerySearchSheet::hasQueryOrCompleteDraft() const
{
    return !m_state.segments.empty() || (m_state.builderSubject && m_state.isDraftComplete());
}

bool GallerySearchSheet::backupOrRestoreRuns() const
{
    return m_guards.backupOrRestoreRuns && m_guards.backupOrRestoreRuns();
}

bool GallerySearchSheet::canSave() const
{
    const bool busy = backupOrRestoreRuns();
    return hasQueryOrCompleteDraft() && !m_saveNameField->text().trimmed().isEmpty() && !busy;
}

void GallerySearchSheet::updateCommands()
{
    const bool searching = m_model.runner().isSearching();
    const bool busy = backupOrRestoreRuns();
    const bool runnable =
        m_state.builderSubject ? m_state.isDraftComplete() : !m_state.segments.empty();
    m_search->setEnabled(!searching && runnable);
    m_search->setToolTip(searching  ? kBusyHelp
                         : runnable ? QStringLiteral("Run this query (Return, unless you’re typing in a condition). A "
                                                     "condition you’re still building is added first.")
                                    : QStringLiteral("Add a condition first, or finish the one you’re building"));
    m_numericHelp->setText(numericHelp(m_state.builderSubject));
    m_numericHelp->setVisible(!m_numericHelp->text().isEmpty());
    m_emptyCaption->setVisible(m_state.segments.empty());
    m_stripArea->setVisible(!m_state.segments.empty());
    m_clearQuery->setVisible(!m_model.segments().empty());
    m_saveQuery->setVisible(!m_showSaveField);
    m_saveQuery->setEnabled(hasQueryOrCompleteDraft() && !busy);
    m_saveNameField->setVisible(m_showSaveField);
    m_saveButton->setVisible(m_showSaveField);
    m_closeSaveField->setVisible(m_showSaveField);
    m_saveButton->setEnabled(canSave());
    m_confirmation->setText(saveConfirmation());
    m_confirmation->setVisible(m_saveConfirmation.has_value());
    m_savedList->setEnabled(!searching);
    m_savedList->setToolTip(searching ? kBusyHelp
                                      : QStringLiteral("Double-click a saved query, or select it and press Return, to "
                                                       "run it"));
}

void GallerySearchSheet::rebuildStrip()
{
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (std::size_t i = 0; i < m_state.segments.size(); ++i) {
        const FilterSegment& segment = m_state.segments[i];
        if (i > 0) {
            auto* badge = new QToolButton;
            const std::size_t gap = i - 1;
            badge->setText(connectorWord(m_state.connectorAt(gap)));
            badge->setAccessibleName(QStringLiteral("Connector ") + QString::number(i) + QStringLiteral(": ") +
                                     badge->text());
            badge->setPopupMode(QToolButton::InstantPopup);
            QFont caption = scaledFont(TextStyle::caption2, m_textScale);
            caption.setWeight(QFont::DemiBold);
            badge->setFont(caption);
            // Blue text on a faint blue ground, the menu arrow left out: the badge is its own label.
            badge->setStyleSheet(QStringLiteral(
                "QToolButton { color: #8ab4ff; background: rgba(0,122,255,31); border: none; border-radius: 5px;"
                " padding: 3px 6px; }"
                "QToolButton::menu-indicator { image: none; width: 0px; }"));
            auto* menu = new QMenu(badge);
            const std::pair<Connector, const char*> entries[] = {
                {Connector::and_, "AND BOTH — both conditions are true"},
                {Connector::or_, "EITHER — one or the other is true"},
                {Connector::xor_, "ONLY ONE — one or the other, but not both"}};
            for (const auto& [connector, text] : entries) {
                QAction* action = menu->addAction(QString::fromUtf8(text));
                action->setCheckable(true);
                action->setChecked(connector == m_state.connectorAt(gap));
                const Connector chosen = connector;
                connect(action, &QAction::triggered, this, [this, chosen, gap] { setConnector(chosen, gap); });
            }
            badge->setMenu(menu);
            row->addWidget(badge);
        }
        const QString summary = segmentSummary(segment.kind);
        // The summary and its remove button on one faint green ground.
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("conditionPill"));
        frame->setStyleSheet(
            QStringLiteral("QFrame#conditionPill { background: rgba(52,199,89,31); border-radius: 6px; }"));
        auto* pillRow = new QHBoxLayout(frame);
        pillRow->setContentsMargins(8, 4, 8, 4);
        pillRow->setSpacing(4);
        auto* pill = new QPushButton(summary);
        pill->setFlat(true);
        pill->setAccessibleName(QStringLiteral("Condition: ") + summary);
        pill->setToolTip(QStringLiteral("Edit this condition"));
        pill->setStyleSheet(QStringLiteral("QPushButton { color: #7ee08a; border: none; padding: 0px; }"));
        const QUuid id = segment.id;
        connect(pill, &QPushButton::clicked, this, [this, id] { editCondition(id); });
        pillRow->addWidget(pill);
        auto* remove = new QToolButton;
        remove->setText(QStringLiteral("×"));
        remove->setAutoRaise(true);
        remove->setAccessibleName(QStringLiteral("Remove condition: ") + summary);
        remove->setToolTip(QStringLiteral("Remove this condition"));
        QPalette secondary = remove->palette();
        secondary.setColor(QPalette::ButtonText, secondary.color(QPalette::PlaceholderText));
        remove->setPalette(secondary);
        connect(remove, &QToolButton::clicked, this, [this, id] { removeCondition(id); });
        pillRow->addWidget(remove);
        row->addWidget(frame);
    }
    row->addStretch(1);
    m_stripArea->setWidget(strip);
    m_strip = strip;
}

void GallerySearchSheet::rebuildSavedList()
{
    const std::optional<int64_t> highlighted = m_highlightedSavedID;
    m_savedList->clear();
    const bool busy = backupOrRestoreRuns();
    if (m_savedQueries.empty()) {
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setData(Qt::AccessibleTextRole, QStringLiteral("No saved queries yet."));
        m_savedList->addItem(item);
        auto* empty = new QLabel(QStringLiteral("No saved queries yet."));
        empty->setContentsMargins(12, 12, 12, 12);
        empty->setFont(scaledFont(TextStyle::caption, m_textScale));
        QPalette emptyColour = empty->palette();
        emptyColour.setColor(QPalette::WindowText, UIPalette::gray136);
        empty->setPalette(emptyColour);
        item->setSizeHint(empty->sizeHint());
        m_savedList->setItemWidget(item, empty);
    }
    for (const coreapi::SavedQueryInfo& info : m_savedQueries) {
        const QString name = QString::fromStdString(info.name);
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(info.id));
        item->setData(Qt::UserRole + 1, name);
        item->setData(Qt::AccessibleTextRole, name);
        m_savedList->addItem(item);
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(8, 0, 4, 0);
        auto* rowName = new QLabel(name);
        QPalette nameColour = rowName->palette();
        nameColour.setColor(QPalette::WindowText, UIPalette::gray224);
        rowName->setPalette(nameColour);
        row->addWidget(rowName, 1);
        auto* trash = new QToolButton;
        const QFont caption = scaledFont(TextStyle::caption, m_textScale);
        const int side = QFontMetrics(caption).height();
        // The theme's trash in the list's secondary grey.
        const QPixmap bin = tinted(QIcon::fromTheme(QStringLiteral("edit-delete")).pixmap(side * 2, side * 2), UIPalette::gray136);
        if (!bin.isNull())
            trash->setIcon(QIcon(bin));
        trash->setFont(caption);
        trash->setIconSize(QSize(side, side));
        QPalette trashColour = trash->palette();
        trashColour.setColor(QPalette::ButtonText, UIPalette::gray136);
        trash->setPalette(trashColour);
        trash->setText(QStringLiteral("Delete"));
        trash->setAccessibleName(QStringLiteral("Delete ") + name);
        trash->setToolTip(QStringLiteral("Delete this saved query"));
        trash->setEnabled(!busy);
        const int64_t id = info.id;
        connect(trash, &QToolButton::clicked, this, [this, id] { removeSavedQuery(id); });
        row->addWidget(trash);
        item->setSizeHint(QSize(240, 28));
        m_savedList->setItemWidget(item, rowWidget);
        if (highlighted == info.id)
            m_savedList->setCurrentItem(item);
    }
    const int n = static_cast<int>(m_savedQueries.size());
    m_savedList->setFixedHeight(n == 0 ? m_savedList->sizeHintForRow(0) + 4 : std::min(28 * n + 16, 220));
}

bool GallerySearchSheet::addBuiltConditionIfComplete()
{
    if (!m_state.builderSubject || !m_state.isDraftComplete())
        return false;
    m_state.addDraftCondition();
    refresh();
    return true;
}

void GallerySearchSheet::search()
{
    if (m_state.builderSubject) {
        if (!m_state.isDraftComplete())
            return;
        addBuiltConditionIfComplete();
    }
    if (m_state.segments.empty() || m_model.runner().isSearching() || m_model.applyPending())
        return;
    m_model.applyQuery(FilterQuery{m_state.segments, m_state.connectors}, true, m_onCommit);
    accept();
}

void GallerySearchSheet::clearQuery()
{
    m_model.clear();
    if (m_onCommit)
        m_onCommit();
    accept();
}

void GallerySearchSheet::openSaveField()
{
    addBuiltConditionIfComplete();
    m_saveConfirmation.reset();
    m_showSaveField = true;
    updateCommands();
    QTimer::singleShot(0, m_saveNameField, [field = m_saveNameField] { field->setFocus(Qt::OtherFocusReason); });
}

void GallerySearchSheet::setSaveName(const QString& name)
{
    m_saveNameField->setText(name);
    updateCommands();
}

QCoro::Task<void> GallerySearchSheet::save()
{
    QPointer self(this);
    if (m_guards.claimCuration && !m_guards.claimCuration())
        co_return;
    auto release = [guards = m_guards] {
        if (guards.releaseCuration)
            guards.releaseCuration();
    };
    addBuiltConditionIfComplete();
    if (m_state.segments.empty()) {
        release();
        co_return;
    }
    // The catalogue stores a name already in use under a suffixed name, which the confirmation shows.
    const QString typed = m_saveNameField->text();
    auto [predicates, connectors] = queryPredicates(m_state.segments, m_state.connectors);
    auto saving = coreapi::saveQuery(typed.toStdString(), std::move(predicates), std::move(connectors));
    const std::optional<coreapi::SavedQueryInfo> saved = co_await saving;
    if (!self) {
        release();
        co_return;
    }
    if (saved) {
        m_showSaveField = false;
        m_saveNameField->clear();
        m_saveConfirmation = QStringLiteral("Saved as “") + QString::fromStdString(saved->name) + QStringLiteral("”");
        updateCommands();
        co_await reloadSavedQueries();
    } else {
        m_saveConfirmation = QStringLiteral("Couldn't save the query.");
        updateCommands();
    }
    release();
}

QCoro::Task<void> GallerySearchSheet::runSavedQuery(int64_t id, QString name)
{
    QPointer self(this);
    if (m_model.runner().isSearching())
        co_return;
    auto loading = coreapi::loadSavedQuery(id);
    const std::optional<coreapi::SavedQueryPayload> payload = co_await loading;
    if (!self)
        co_return;
    std::optional<FilterQuery> query;
    if (payload)
        query = filterSegments(payload->predicates, payload->connectors);
    m_savedButton->setChecked(false);
    if (!query) {
        m_saveConfirmation = QStringLiteral("Couldn't load “") + name + QStringLiteral("”.");
        updateCommands();
        co_return;
    }
    m_state.resetBuilder();
    m_state.segments = query->segments;
    m_state.connectors = query->connectors;
    m_saveConfirmation.reset();
    refresh();
    m_model.applyQuery(std::move(*query), false, m_onCommit);
    accept();
}

QCoro::Task<void> GallerySearchSheet::removeSavedQuery(int64_t id)
{
    QPointer self(this);
    if (m_guards.claimCuration && !m_guards.claimCuration())
        co_return;
    auto deleting = coreapi::deleteSavedQuery(id);
    co_await deleting;
    if (self) {
        if (m_highlightedSavedID == id)
            m_highlightedSavedID.reset();
        co_await reloadSavedQueries();
    }
    if (m_guards.releaseCuration)
        m_guards.releaseCuration();
}

QCoro::Task<void> GallerySearchSheet::reloadSavedQueries()
{
    QPointer self(this);
    auto listing = coreapi::listSavedQueries();
    std::vector<coreapi::SavedQueryInfo> queries = co_await listing;
    if (!self)
        co_return;
    m_savedQueries = std::move(queries);
    rebuildSavedList();
}

void GallerySearchSheet::setConnector(Connector connector, std::size_t index)
{
    m_state.setConnector(connector, index);
    refresh();
}

void GallerySearchSheet::removeCondition(const QUuid& id)
{
    m_state.removeCondition(id);
    refresh();
}

void GallerySearchSheet::editCondition(const QUuid& id)
{
    for (const FilterSegment& segment : m_state.segments)
        if (segment.id == id) {
            m_builder->openForEditing(segment);
            return;
        }
}

}  // namespace ovelmere
