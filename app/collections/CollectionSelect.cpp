/*
 * Limits a tab to chosen collections. The model holds the committed labels and turns them into
 * query conditions, while the sheet edits its own copy, m_draft, so Cancel has nothing to undo.
 * Typing, picking and removing change the sheet's state, then refresh() derives button states and
 * popover rows from it, and showPopovers() opens or hides the lists. Known labels arrive
 * asynchronously after construction; until then no typed name can be added through the button or
 * Return.
 */
#include "app/collections/CollectionSelect.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/collections/CollectionStore.h"
#include "app/collections/SheetParts.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

// Compares exactly, case included, unlike the prefix match in suggestions().
bool contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

QCompleter* makePopover(QStandardItemModel* rows, QLineEdit* field, QObject* parent)
{
    auto* completer = new QCompleter(rows, parent);
    // suggestions() has already filtered the rows, so the completer shows them as they are.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setWidget(field);  // not the field's completer: a pick must not write into the field
    completer->setMaxVisibleItems(9);
    completer->popup()->setAccessibleName(QStringLiteral("Collections"));
    completer->popup()->setMinimumWidth(180);
    completer->popup()->setStyleSheet(QStringLiteral("background: rgb(56, 56, 56); color: rgb(224, 224, 224);"));
    return completer;
}

// Each row carries three texts: the visible one, with a check mark when picked, the bare label
// under UserRole, and a spoken one. Handlers must read UserRole, because the visible text of a
// picked row is no longer a label.
void fillRows(QStandardItemModel& rows, const std::vector<std::string>& labels, const std::vector<std::string>& picked)
{
    rows.clear();
    for (const std::string& label : labels) {
        const QString text = QString::fromStdString(label);
        auto* item = new QStandardItem(contains(picked, label) ? text + QStringLiteral("  \u2713") : text);
        item->setData(text, Qt::UserRole);
        item->setData(contains(picked, label) ? text + QStringLiteral(", picked") : text, Qt::AccessibleTextRole);
        item->setEditable(false);
        rows.appendRow(item);
    }
}

}  // namespace

void CollectionSelectModel::setLabels(std::vector<std::string> labels)
{
    // Order counts: changing A, B to B, A is a change and is announced.
    if (labels == m_labels)
        return;
    m_labels = std::move(labels);
    emit labelsChanged();
}

// Labels A, B and C give three predicates and two connectors, so the connectors are always one
// fewer, or none for an empty list.
CollectionSelectModel::Predicates CollectionSelectModel::collectionPredicates() const
{
    Predicates result;
    for (const std::string& label : m_labels) {
        coreapi::QueryPredicate predicate;
        predicate.kind = "collection_is";
        predicate.value = label;
        result.predicates.push_back(std::move(predicate));
    }
    // With no labels, size() - 1 would wrap round to a huge unsigned count.
    if (m_labels.size() > 1)
        result.connectors.assign(m_labels.size() - 1, coreapi::Connector::or_);
    return result;
}

// Trips and Family become "Trips" and "Family", quotes included; an empty list gives an empty
// string.
QString quotedLabelList(const std::vector<std::string>& labels)
{
    QStringList quoted;
    for (const std::string& label : labels)
        quoted << QStringLiteral("\"") + QString::fromStdString(label) + QStringLiteral("\"");
    return quoted.join(QStringLiteral(" and "));
}

QString CollectionSelectModel::quotedLabels() const
{
    return quotedLabelList(m_labels);
}

// The model is kept by reference and must outlive the sheet. Its labels are copied into m_draft
// once, so later changes to the model do not reach an open sheet.
CollectionSelectSheet::CollectionSelectSheet(CollectionSelectModel& model, std::function<void()> onCommit, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_onCommit(std::move(onCommit))
    , m_draft(model.labels())
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Select Collection"));
    setAccessibleName(QStringLiteral("Select Collection"));
    setMinimumSize(560, 340);
    setMaximumSize(1000, 600);
    resize(640, 380);
    QVBoxLayout* column = sheet::addCard(*this, 12);
    sheet::addText(*column, QStringLiteral("Select Collection"), sheet::kTitle, 1, true);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("Collection"), this);
    caption->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200);"));
    inputRow->addWidget(caption);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("collection name"));
    m_field->setAccessibleName(QStringLiteral("Collection"));
    m_field->setFixedWidth(220);
    inputRow->addWidget(m_field);
    m_showAll = new QPushButton(QStringLiteral("\u2304"), this);
    m_showAll->setToolTip(QStringLiteral("Show all collections"));
    m_showAll->setAccessibleName(QStringLiteral("Show all collections"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Return from Select.
    m_showAll->setAutoDefault(false);
    inputRow->addWidget(m_showAll);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setAccessibleName(QStringLiteral("Add"));
    m_add->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_add);
    inputRow->addWidget(m_add);
    inputRow->addStretch(1);
    column->addLayout(inputRow);
    m_noCollections = sheet::addText(
        *column, QStringLiteral("No collections yet \u2014 right-click photos and choose Collection\u2026 to create one."),
        sheet::kSecondary, -1);
    m_noCollections->setWordWrap(true);
    m_noCollections->setMaximumWidth(260);

    m_empty = sheet::addText(*column, QStringLiteral("No collections \u2014 add one to show just its photos."),
                             sheet::kSecondary, -1);
    auto* chipArea = new QScrollArea(this);
    chipArea->setWidgetResizable(true);
    chipArea->setFrameShape(QFrame::NoFrame);
    chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipArea->setMaximumHeight(44);
    chipArea->setAccessibleName(QStringLiteral("Picked collections"));
    // Made without a parent because setWidget() below hands it to the scroll area.
    m_chipRow = new QWidget;
    m_chipRow->setStyleSheet(QStringLiteral("background: transparent;"));
    // The layout installs itself on m_chipRow, which then owns it, so the pointer is not kept.
    new QHBoxLayout(m_chipRow);
    m_chipRow->layout()->setContentsMargins(0, 0, 0, 0);
    m_chipRow->layout()->setSpacing(6);
    chipArea->setWidget(m_chipRow);
    column->addWidget(chipArea);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear Collection"), this);
    m_clear->setAccessibleName(QStringLiteral("Clear Collection"));
    m_clear->setToolTip(QStringLiteral("Show the whole gallery again"));
    m_clear->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_clear);
    // Judged by the model, not the draft: there is something to clear only if the tab was already
    // limited when the sheet opened.
    m_clear->setVisible(!model.labels().empty());
    buttons->addWidget(m_clear);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    applyCancelDialogButtonStyle(*cancel);
    buttons->addWidget(cancel);
    m_select = new QPushButton(QStringLiteral("Select"), this);
    m_select->setAccessibleName(QStringLiteral("Select"));
    applyPrimaryDialogButtonStyle(*m_select);
    m_select->setDefault(true);
    buttons->addWidget(m_select);
    column->addLayout(buttons);

    m_suggestionRows = new QStandardItemModel(this);
    m_allRows = new QStandardItemModel(this);
    m_suggestionPopover = makePopover(m_suggestionRows, m_field, this);
    m_allPopover = makePopover(m_allRows, m_field, this);
    const auto picked = [this](const QModelIndex& index) { pick(index.data(Qt::UserRole).toString().toStdString()); };
    // activated is overloaded for text and index; the index form is needed to reach the label
    // under UserRole.
    connect(m_suggestionPopover, qOverload<const QModelIndex&>(&QCompleter::activated), this, picked);
    connect(m_allPopover, qOverload<const QModelIndex&>(&QCompleter::activated), this, picked);

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] { typedTextChanged(); });
    connect(m_showAll, &QPushButton::clicked, this, &CollectionSelectSheet::toggleShowingAll);
    connect(m_add, &QPushButton::clicked, this, &CollectionSelectSheet::addTypedCollection);
    connect(m_clear, &QPushButton::clicked, this, &CollectionSelectSheet::clearSelection);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_select, &QPushButton::clicked, this, &CollectionSelectSheet::commitSelection);
    rebuildChips();
    refresh();
    // Comes last because its result ends in refresh(), which touches the widgets and row models
    // made above. The task is not awaited, so the sheet can be shown while the labels load.
    loadKnownCollections();
}

bool CollectionSelectSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && sheet::isReturnKey(event)) {
        if (canAddTypedCollection())
            addTypedCollection();
        // Swallowed even when the name cannot be added; otherwise Return would go on to the
        // default button, Select, and could close the sheet on a half-typed name.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<void> CollectionSelectSheet::loadKnownCollections()
{
    // The sheet may be destroyed while the labels load; the pointer then turns null and the result
    // is dropped.
    QPointer self(this);
    auto loading = coreapi::collectionLabels();
    std::vector<std::string> known = co_await loading;
    if (self)
        setKnownCollections(std::move(known));
}

void CollectionSelectSheet::setKnownCollections(std::vector<std::string> known)
{
    m_known = std::move(known);
    // A name typed before the labels came is judged again here, so Add can become enabled without
    // another keystroke.
    refresh();
}

std::string CollectionSelectSheet::typedName() const
{
    return trimmedTypedName(m_field->text().toStdString());
}

// With Trips, Trip 2024 and Family known, "tri" finds the first two in known order. "Trips" finds
// none because it is complete, while "trips" still offers Trips, since the exact test minds case.
std::vector<std::string> CollectionSelectSheet::suggestions() const
{
    const std::string typed = typedName();
    if (typed.empty() || contains(m_known, typed))
        return {};
    const QString query = QString::fromStdString(typed).toLower();
    std::vector<std::string> found;
    for (const std::string& label : m_known)
        if (QString::fromStdString(label).toLower().startsWith(query))
            found.push_back(label);
    return found;
}

// A name must be known already, as this sheet picks collections and creates none.
bool CollectionSelectSheet::canAddTypedCollection() const
{
    const std::string typed = typedName();
    return !typed.empty() && contains(m_known, typed) && !contains(m_draft, typed);
}

// Matches replace the full list. When nothing matches, m_showingAll is left as it was, so an open
// full list stays open.
void CollectionSelectSheet::typedTextChanged()
{
    m_showSuggestions = !suggestions().empty();
    if (m_showSuggestions)
        m_showingAll = false;
    refresh();
    showPopovers();
}

// Does not look at m_known; the enabled state of Add and the Return filter do that. Other callers
// should ask canAddTypedCollection() first.
void CollectionSelectSheet::addTypedCollection()
{
    const std::string typed = typedName();
    if (typed.empty() || contains(m_draft, typed))
        return;
    m_draft.push_back(typed);
    m_showSuggestions = false;
    m_showingAll = false;
    // Blocked so that clear() does not run typedTextChanged() in the middle of this update; the
    // calls below bring the sheet up to date once.
    m_field->blockSignals(true);
    m_field->clear();
    m_field->blockSignals(false);
    rebuildChips();
    refresh();
    showPopovers();
}

// Picking a label that is already in the draft adds no second copy, but still empties the field
// and closes both lists.
void CollectionSelectSheet::pick(const std::string& label)
{
    if (!contains(m_draft, label)) {
        m_draft.push_back(label);
        rebuildChips();
    }
    m_field->blockSignals(true);
    m_field->clear();
    m_field->blockSignals(false);
    m_showSuggestions = false;
    m_showingAll = false;
    refresh();
    showPopovers();
}

// Leaves the typed text alone. refresh() takes the check mark off the label's rows and disables
// Select once the draft is empty.
void CollectionSelectSheet::remove(const std::string& label)
{
    std::erase(m_draft, label);
    rebuildChips();
    refresh();
}

void CollectionSelectSheet::toggleShowingAll()
{
    m_showingAll = !m_showingAll;
    if (m_showingAll)
        m_showSuggestions = false;
    refresh();
    showPopovers();
}

void CollectionSelectSheet::commitSelection()
{
    // An empty draft is not committed; lifting the limit goes through clearSelection().
    if (m_draft.empty())
        return;
    // Written before the callback so that m_onCommit finds the new picks in the model. The
    // callback runs even when the picks equal the old ones and labelsChanged stays silent.
    m_model.setLabels(m_draft);
    if (m_onCommit)
        m_onCommit();
    accept();
}

// Ignores the draft, so picks made since the sheet opened are dropped too.
void CollectionSelectSheet::clearSelection()
{
    m_model.setLabels({});
    if (m_onCommit)
        m_onCommit();
    accept();
}

// Call after refresh(), which fills the rows that complete() puts on show.
void CollectionSelectSheet::showPopovers()
{
    // The two popovers are never open together.
    if (!m_showSuggestions)
        m_suggestionPopover->popup()->hide();
    if (!m_showingAll || m_known.empty())
        m_allPopover->popup()->hide();
    // Hiding is done in any case, but a popup is opened only while the sheet itself is visible.
    if (!isVisible())
        return;
    if (m_showSuggestions)
        m_suggestionPopover->complete();
    else if (m_showingAll && !m_known.empty())
        m_allPopover->complete();
}

// Derives everything from m_draft, m_known, the typed text and the two flags, and changes none of
// them, so it can be called after any change.
void CollectionSelectSheet::refresh()
{
    m_showAll->setText(m_showingAll ? QStringLiteral("\u2303") : QStringLiteral("\u2304"));
    m_add->setEnabled(canAddTypedCollection());
    m_select->setEnabled(!m_draft.empty());
    m_noCollections->setVisible(m_showingAll && m_known.empty());
    fillRows(*m_suggestionRows, suggestions(), m_draft);
    fillRows(*m_allRows, m_known, m_draft);
}

void CollectionSelectSheet::rebuildChips()
{
    m_empty->setVisible(m_draft.empty());
    sheet::fillAndChipRow(*m_chipRow, m_draft, sheet::kGreen, QStringLiteral("Remove this collection"), *this,
                          [this](const std::string& label) { remove(label); });
}

}  // namespace ovelmere
