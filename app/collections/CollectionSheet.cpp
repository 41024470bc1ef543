/*
 * Gathers collection names for the store's target photos and applies them together. m_staged is
 * the working list: Add, Return and clicks on suggestions put names in, and chips take them out.
 * rebuildChips() redraws the chips after such a change, while refresh() derives buttons and
 * suggestions from the staged names, the typed text and the store's labels. Applying runs as a
 * coroutine that closes the sheet when the store is done.
 */
#include "app/collections/CollectionSheet.h"

#include <algorithm>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/collections/CollectionStore.h"
#include "app/collections/SheetParts.h"
#include <QKeyEvent>
#include "app/launch/DialogButtonStyles.h"

namespace ovelmere {
namespace {

// The chips stand in as many columns as fit at 90 points or more, each at most 220 wide.
constexpr int kChipColumnMin = 90;
constexpr int kChipColumnMax = 220;
constexpr int kChipSpacing = 6;

// One gives "Add 1 photo to a Collection"; other counts, 0 included, take "photos".
QString titleFor(size_t count)
{
    return QStringLiteral("Add ") + QString::number(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos")) +
           QStringLiteral(" to a Collection");
}

}  // namespace

// The store is kept by reference and must outlive the sheet. The photo count in the title is read
// once, here, and refresh() does not update it.
CollectionSheet::CollectionSheet(CollectionStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Add to a Collection"));
    setAccessibleName(QStringLiteral("Add to a Collection"));
    setFixedSize(460, 480);
    QVBoxLayout* column = sheet::addCard(*this, 12);

    m_title = sheet::addText(*column, titleFor(store.targetIDs().size()), sheet::kTitle, 1, true);
    sheet::addText(*column, QStringLiteral("Collection name"), sheet::kSecondary, -1);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Type a collection name"));
    m_field->setAccessibleName(QStringLiteral("Collection name"));
    inputRow->addWidget(m_field, 1);
    m_showAll = new QPushButton(QStringLiteral("\u2304"), this);
    m_showAll->setToolTip(QStringLiteral("Show all collections"));
    m_showAll->setAccessibleName(QStringLiteral("Show all collections"));
    m_showAll->setAutoDefault(false);
    inputRow->addWidget(m_showAll);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setAccessibleName(QStringLiteral("Add"));
    m_add->setAutoDefault(false);
    m_add->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(27, 47, 92); color: white; font-weight: 600; border: none; border-radius: 6px; "
        "padding: 6px 16px; }"
        "QPushButton:hover { background: rgb(142, 201, 236); color: rgba(0, 0, 0, 0.85); }"
        "QPushButton:disabled { background: rgb(27, 47, 92); color: white; }"));
    // Disabled, the whole button is drawn at 45 % opacity.
    auto* addOpacity = new QGraphicsOpacityEffect(m_add);
    addOpacity->setOpacity(0.45);
    // The button takes ownership of the effect; refresh() only switches it on and off.
    m_add->setGraphicsEffect(addOpacity);
    inputRow->addWidget(m_add);
    column->addLayout(inputRow);

    m_limitNotice = sheet::addText(*column, QStringLiteral("Up to ") + QString::number(kMaxStaged) +
                                                QStringLiteral(" collections at a time."),
                                   sheet::kSecondary, -2);

    m_suggestions = new QListWidget(this);
    m_suggestions->setAccessibleName(QStringLiteral("Collection suggestions"));
    m_suggestions->setMaximumHeight(150);
    m_suggestions->setStyleSheet(QStringLiteral("QListWidget { background: rgb(56, 56, 56); color: rgb(224, 224, 224); "
                                                "border-radius: 6px; } QListWidget::item { padding: 4px 8px; }"
                                                "QListWidget::item:hover { background: rgb(72, 72, 72); }"));
    column->addWidget(m_suggestions);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgb(26, 26, 26);"));
    column->addWidget(divider);

    sheet::addText(*column, QStringLiteral("Collections to apply"), sheet::kSecondary, -1);
    m_emptyStaged = sheet::addText(*column, QStringLiteral("None yet \u2014 type a name and press Add (or just hit Apply)."),
                                   sheet::kSecondary, -2);
    m_chipArea = new QScrollArea(this);
    m_chipArea->setWidgetResizable(true);
    m_chipArea->setMaximumHeight(120);
    m_chipArea->setFrameShape(QFrame::NoFrame);
    m_chipArea->setAccessibleName(QStringLiteral("Collections to apply"));
    // Watches the viewport rather than the scroll area, because chipColumns() measures the
    // viewport, whose width also changes when a scroll bar comes or goes.
    m_chipArea->viewport()->installEventFilter(this);
    column->addWidget(m_chipArea);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    applyCancelDialogButtonStyle(*cancel);
    buttons->addWidget(cancel);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setAccessibleName(QStringLiteral("Apply"));
    applyPrimaryDialogButtonStyle(*m_apply);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    m_field->installEventFilter(this);
    connect(m_showAll, &QPushButton::clicked, this, &CollectionSheet::toggleShowingAll);
    connect(m_add, &QPushButton::clicked, this, &CollectionSheet::addTypedLabel);
    // The label is copied into a string before stage() runs, since the refresh() inside it clears
    // the list and deletes the clicked item.
    connect(m_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { stage(item->data(Qt::UserRole).toString().toStdString()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &CollectionSheet::applyStaged);
    // With the sheet as context object, the connection ends with the sheet even though the store
    // lives on.
    connect(&store, &CollectionStore::labelsChanged, this, [this] { refresh(); });
    // Chips and rows are first drawn from what the store already holds. labelsChanged is connected
    // before loading starts, so an answer that comes at once is not missed.
    rebuildChips();
    refresh();
    // The labels are read again at every showing.
    store.loadLabels();
}

bool CollectionSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && sheet::isReturnKey(event)) {
        addTypedLabel();
        // Return is consumed even when nothing could be added, so it does not reach Apply from the
        // name field.
        return true;
    }
    if (m_chipArea && watched == m_chipArea->viewport() && event->type() == QEvent::Resize)
        layOutChips();
    return QDialog::eventFilter(watched, event);
}

std::string CollectionSheet::typedName() const
{
    return trimmedTypedName(m_field->text().toStdString());
}

// With Family, Trips and Trip 2024 in the store, "tr" finds the last two, whatever the case. A
// blank field gives every label while m_showingAll is set and none otherwise.
std::vector<std::string> CollectionSheet::suggestions() const
{
    const QString query = m_field->text().trimmed().toLower();
    if (query.isEmpty())
        return m_showingAll ? m_store.labels() : std::vector<std::string>{};
    std::vector<std::string> found;
    for (const std::string& label : m_store.labels())
        if (QString::fromStdString(label).toLower().startsWith(query))
            found.push_back(label);
    return found;
}

// A typed name is enough without Add, because applyStaged() takes it along.
bool CollectionSheet::canApply() const
{
    return !m_staged.empty() || !typedName().empty();
}

// The name need not exist in the store yet. At the limit the method returns early and keeps the
// typed text; a name already staged is not added again, but the field is still cleared.
void CollectionSheet::addTypedLabel()
{
    const std::string name = typedName();
    if (name.empty() || m_staged.size() >= kMaxStaged)
        return;
    if (std::find(m_staged.begin(), m_staged.end(), name) == m_staged.end()) {
        m_staged.push_back(name);
        rebuildChips();
    }
    // Reset before clear(), which runs refresh() through textChanged; an empty field with the flag
    // still set would list every label.
    m_showingAll = false;
    m_field->clear();
    refresh();
}

// At the limit a click changes nothing, so the typed text and the open list stay.
void CollectionSheet::stage(const std::string& label)
{
    if (m_staged.size() >= kMaxStaged)
        return;
    if (std::find(m_staged.begin(), m_staged.end(), label) == m_staged.end()) {
        m_staged.push_back(label);
        rebuildChips();
    }
    m_showingAll = false;
    m_field->clear();
    // Needed even though clear() can trigger a refresh: when the label was clicked in the full
    // list the field is already empty, and no textChanged comes.
    refresh();
}

// The label must not refer to an element of m_staged, because std::erase moves elements while it
// still compares against it. The chip callback passes its own copy.
void CollectionSheet::unstage(const std::string& label)
{
    std::erase(m_staged, label);
    rebuildChips();
    refresh();
}

void CollectionSheet::toggleShowingAll()
{
    // The flag matters only while the field is blank; with text typed, the matches are shown
    // either way.
    m_showingAll = !m_showingAll;
    refresh();
}

void CollectionSheet::applyStaged()
{
    // Works on a copy. With A and B staged, typing C applies A, B, C, and typing B applies just A,
    // B.
    std::vector<std::string> labels = m_staged;
    const std::string typed = typedName();
    // Apply takes the typed name too, even beyond the staging limit.
    if (!typed.empty() && std::find(labels.begin(), labels.end(), typed) == labels.end())
        labels.push_back(typed);
    // With nothing to apply the sheet closes without calling the store.
    if (labels.empty()) {
        accept();
        return;
    }
    applyThenClose(std::move(labels));
}

// The labels are taken by value so that they live in the coroutine's frame across the wait.
QCoro::Task<void> CollectionSheet::applyThenClose(std::vector<std::string> labels)
{
    // The sheet can be destroyed while the store works; the null check then skips accept().
    QPointer self(this);
    auto applying = m_store.apply(std::move(labels));
    co_await applying;
    if (self)
        self->accept();
}

// Must not write to the field, because textChanged leads back here.
void CollectionSheet::refresh()
{
    m_showAll->setText(m_showingAll ? QStringLiteral("\u2303") : QStringLiteral("\u2304"));
    m_add->setEnabled(m_staged.size() < kMaxStaged && !typedName().empty());
    // The dimming effect is on exactly while the button is disabled.
    m_add->graphicsEffect()->setEnabled(!m_add->isEnabled());
    m_limitNotice->setVisible(m_staged.size() >= kMaxStaged);
    m_apply->setEnabled(canApply());
    m_apply->setDefault(true);
    const std::vector<std::string> found = suggestions();
    // Rows are rebuilt from scratch, which also drops the check mark widgets of the old ones.
    m_suggestions->clear();
    // Matches beyond kMaxSuggestionRows are left out of the list; typing more narrows them down.
    for (size_t index = 0; index < found.size() && index < kMaxSuggestionRows; ++index) {
        const QString label = QString::fromStdString(found[index]);
        const bool staged = std::find(m_staged.begin(), m_staged.end(), found[index]) != m_staged.end();
        auto* item = new QListWidgetItem(label, m_suggestions);
        item->setData(Qt::UserRole, label);
        item->setData(Qt::AccessibleTextRole, staged ? label + QStringLiteral(", staged") : label);
        if (staged) {
            // The label, a flexible space, and a checkmark at the row's end.
            auto* row = new QWidget;
            // Without this the widget laid over the row would take the mouse, and itemClicked
            // would not fire for staged rows.
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 8, 0);
            // The item beneath still paints the label; this widget holds only the space and the
            // mark.
            layout->addStretch(1);
            QLabel* check = sheet::addText(*layout, QStringLiteral("\u2713"), sheet::kTertiary);
            check->setObjectName(QStringLiteral("stagedCheckmark"));
            check->setAccessibleName(QStringLiteral("Staged"));
            m_suggestions->setItemWidget(item, row);
        }
    }
    m_suggestions->setVisible(!found.empty());
}

// Makes a new container each time instead of editing the old one, then lets layOutChips() place
// the chips.
void CollectionSheet::rebuildChips()
{
    m_emptyStaged->setVisible(m_staged.empty());
    m_chipArea->setVisible(!m_staged.empty());
    m_chips = new QWidget;
    m_chips->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* grid = new QGridLayout(m_chips);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setSpacing(kChipSpacing);
    for (size_t index = 0; index < m_staged.size(); ++index) {
        // Copied so that the callback keeps its own text after m_staged changes.
        const std::string label = m_staged[index];
        QPointer self(this);
        QWidget* chip = sheet::makeChip(QString::fromStdString(label), sheet::kTitle, QColor(120, 120, 120),
                                        QStringLiteral("Remove"),
                                        [self, label] {
                                            // Posted: the chip that called is deleted by the rebuild.
                                            QMetaObject::invokeMethod(self, [self, label] {
                                                if (self)
                                                    self->unstage(label);
                                            }, Qt::QueuedConnection);
                                        },
                                        m_chips, true);
        chip->setStyleSheet(QStringLiteral("QFrame#chip { background: rgb(56, 56, 56); border-radius: 6px; }"));
        chip->setMinimumWidth(kChipColumnMin);
        chip->setMaximumWidth(kChipColumnMax);
        // A provisional cell for every chip; layOutChips() below spreads them out.
        grid->addWidget(chip, 0, 0);
    }
    m_chipArea->setWidget(m_chips);  // deletes the previous chips
    layOutChips();
}

// Columns of 90 with gaps of 6 fit n times when 96n - 6 is at most the width. A width of 420 gives
// 426 / 96 = 4, as five would need 474. A width of 60 gives 0 and is raised to 1, so the division
// in layOutChips() has no zero divisor.
int CollectionSheet::chipColumns() const
{
    const int width = m_chipArea->viewport()->width();
    return std::max(1, (width + kChipSpacing) / (kChipColumnMin + kChipSpacing));
}

void CollectionSheet::layOutChips()
{
    // A resize may arrive before the first rebuildChips(), when there are no chips to place.
    auto* grid = m_chips ? qobject_cast<QGridLayout*>(m_chips->layout()) : nullptr;
    if (!grid)
        return;
    const int columns = chipColumns();
    std::vector<QWidget*> chips;
    // takeAt() hands over the layout item, which is deleted here; the chip itself stays a child of
    // m_chips. Taking from the front keeps the staged order.
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (item->widget())
            chips.push_back(item->widget());
        delete item;
    }
    // A grid does not forget columns it once had. Going from four columns to two, the last two
    // would keep their stretch and claim empty space.
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnStretch(column, 0);
    // With four columns, the fifth chip, index 4, lands in row 1, column 0.
    for (size_t index = 0; index < chips.size(); ++index)
        grid->addWidget(chips[index], static_cast<int>(index) / columns, static_cast<int>(index) % columns);
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
}

}  // namespace ovelmere
