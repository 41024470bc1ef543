/*
 * Turns typed text into keyword paths in three stages: the text in the field, the levels in the
 * builder, and the list of staged paths. Text becomes a level, the levels become one staged path,
 * and the staged paths go to the KeywordStore in one call, after which the dialog accepts itself.
 * A method that changes the builder or the staged list calls the rebuild for that part and then
 * refresh(), which works out button states and suggestions. Row and chip buttons hold positions
 * into those lists, so a list must not change without its rebuild.
 */
#include "app/collections/KeywordSheet.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordStore.h"
#include "app/collections/SheetParts.h"

namespace ovelmere {
namespace {

// Only a count of exactly 1 takes the singular: 1 gives "Keyword 1 photo", 0 gives "Keyword 0
// photos".
QString titleFor(size_t count)
{
    return QStringLiteral("Keyword ") + QString::number(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
}

// The accessible name of a staged row, in the same form KeywordPathView gives itself: {"Places",
// "Rome"} becomes "Places › Rome".
QString spoken(const KeywordSheet::Path& path)
{
    QStringList levels;
    for (const std::string& level : path)
        levels << QString::fromStdString(level);
    return levels.join(QStringLiteral(" \u203A "));
}

// The visible text is a lone symbol, so the help text also serves as the accessible name; without
// it a screen reader would have only the symbol to read.
QToolButton* rowButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setText(symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

}  // namespace

KeywordSheet::KeywordSheet(KeywordStore& store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Keyword"));
    setAccessibleName(QStringLiteral("Keyword photos"));
    setFixedSize(460, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // The count is read once, here, so the store's targets have to be set before the sheet is
    // made.
    m_title = sheet::addText(*column, titleFor(store.targetIDs().size()), palette().color(QPalette::WindowText), 1, true);
    sheet::addText(*column, QStringLiteral("Keywords to apply"), sheet::kSecondary, -1);
    // This line and the scroll area below it stand in for each other: rebuildStaged() shows one
    // and hides the other.
    m_emptyStaged = sheet::addText(*column, QStringLiteral("None yet \u2014 compose a keyword below."), sheet::kTertiary, -2);
    m_stagedArea = new QScrollArea(this);
    m_stagedArea->setWidgetResizable(true);
    m_stagedArea->setMaximumHeight(130);
    m_stagedArea->setFrameShape(QFrame::NoFrame);
    m_stagedArea->setAccessibleName(QStringLiteral("Keywords to apply"));
    column->addWidget(m_stagedArea);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    sheet::addText(*column, QStringLiteral("Add a keyword"), sheet::kSecondary, -1);
    m_builderRow = new QWidget(this);
    m_builderRow->setAccessibleName(QStringLiteral("Keyword being built"));
    // rebuildBuilder() casts this layout back to QHBoxLayout, so the type chosen here and the cast
    // there must change together.
    new QHBoxLayout(m_builderRow);
    m_builderRow->layout()->setContentsMargins(0, 0, 0, 0);
    m_builderRow->layout()->setSpacing(4);
    column->addWidget(m_builderRow);

    auto* inputRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Type a keyword \u2014 Return adds a level"));
    m_field->setAccessibleName(QStringLiteral("Keyword level"));
    inputRow->addWidget(m_field, 1);
    m_addLevel = new QPushButton(QStringLiteral("Add level"), this);
    m_addLevel->setAccessibleName(QStringLiteral("Add level"));
    // Push buttons in a QDialog are auto-default, so one that has focus would take Return over
    // from Apply. Turning this off here, on Stage and on Cancel leaves Apply the sole default.
    m_addLevel->setAutoDefault(false);
    inputRow->addWidget(m_addLevel);
    m_stage = new QPushButton(QStringLiteral("Stage"), this);
    m_stage->setAccessibleName(QStringLiteral("Stage"));
    m_stage->setToolTip(QStringLiteral("Add this keyword to the apply list and start another"));
    m_stage->setAutoDefault(false);
    inputRow->addWidget(m_stage);
    column->addLayout(inputRow);

    m_suggestions = new QListWidget(this);
    m_suggestions->setAccessibleName(QStringLiteral("Keyword suggestions"));
    m_suggestions->setMaximumHeight(120);
    m_suggestions->setStyleSheet(QStringLiteral("QListWidget { background: rgba(200, 200, 200, 0.08); border: none; "
                                                "border-radius: 6px; } QListWidget::item { padding: 3px 6px; }"));
    column->addWidget(m_suggestions);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setAccessibleName(QStringLiteral("Apply"));
    m_apply->setDefault(true);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    // The filter sees the field's key presses before the field does, which lets Return be taken
    // before the dialog can act on it.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_addLevel, &QPushButton::clicked, this, &KeywordSheet::addLevel);
    connect(m_stage, &QPushButton::clicked, this, &KeywordSheet::stagePath);
    // The label is copied out of the item before the call, because pickSuggestion() ends in a
    // refresh that clears the list and deletes the clicked item.
    connect(m_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pickSuggestion(item->data(Qt::UserRole).toString().toStdString()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &KeywordSheet::applyStaged);
    connect(&store, &KeywordStore::vocabularyChanged, this, [this] { refresh(); });
    // These calls read the widgets and set their first state, so they come after all of them
    // exist. The first refresh works with whatever vocabulary the store already holds.
    rebuildStaged();
    rebuildBuilder();
    refresh();
    // Started without waiting for it; a changed vocabulary arrives through the vocabularyChanged
    // connection above, which must therefore be in place first.
    store.loadVocabulary();
}

bool KeywordSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && sheet::isReturnKey(event)) {
        // The key is swallowed even when the field is blank and addLevel() does nothing; passed
        // on, it would press Apply, the dialog's default button.
        addLevel();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Uses the same trimming as KeywordStore::apply, so text that counts as blank here is also what
// the store would drop.
std::string KeywordSheet::typedLevel() const
{
    return trimmedTypedName(m_field->text().toStdString());
}

// Typing "ap" against the labels "apple", "Art", "Ape", "apple" gives "Ape", "apple": "Art" fails
// the prefix test, the second "apple" is already kept, and "A" sorts before "a".
std::vector<std::string> KeywordSheet::suggestions() const
{
    const QString query = m_field->text().trimmed().toLower();
    if (query.isEmpty())
        return {};
    // Duplicates are found by exact bytes, since the same label can end several paths. Composed
    // and decomposed spellings of one label therefore both stay.
    std::set<std::string> kept;
    // Each label as the vocabulary holds it (a picked level is used unchanged), ordered by its
    // canonical form's code points: upper case before lower case.
    std::vector<std::pair<std::u32string, std::string>> found;
    for (const coreapi::KeywordNode& node : m_store.vocabulary()) {
        const QString label = QString::fromStdString(node.label);
        if (label.toLower().startsWith(query) && kept.insert(node.label).second)
            found.emplace_back(label.normalized(QString::NormalizationForm_C).toStdU32String(), node.label);
    }
    // Such spellings share one sort key; the stable sort keeps them in vocabulary order, so the
    // list does not shuffle between refreshes.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> labels;
    labels.reserve(found.size());
    for (auto& entry : found)
        labels.push_back(std::move(entry.second));
    return labels;
}

// Unfinished input counts too, because applyStaged() first stages whatever is in the builder and
// the field.
bool KeywordSheet::canApply() const
{
    return !m_staged.empty() || !m_builder.empty() || !typedLevel().empty();
}

void KeywordSheet::addLevel()
{
    const std::string level = typedLevel();
    if (level.empty())
        return;
    // The level goes in before the field is cleared: clearing emits textChanged, and the refresh
    // that follows already has to see the new builder.
    m_builder.push_back(level);
    m_field->clear();
    rebuildBuilder();
    refresh();
}

// Text still in the field becomes the last level first: builder {"Places"} with "Rome" typed
// stages {"Places", "Rome"}. With neither levels nor text nothing is staged, so a staged path
// always has at least one level.
void KeywordSheet::stagePath()
{
    addLevel();
    if (m_builder.empty())
        return;
    // The exchange leaves the builder empty, ready for the next path.
    m_staged.push_back(std::exchange(m_builder, {}));
    rebuildStaged();
    rebuildBuilder();
    refresh();
}

// The picked label takes the place of the typed prefix: with "Ro" typed, picking "Rome" adds the
// level "Rome" and drops "Ro".
void KeywordSheet::pickSuggestion(const std::string& label)
{
    m_builder.push_back(label);
    m_field->clear();
    rebuildBuilder();
    refresh();
}

void KeywordSheet::removeLevel(size_t position)
{
    // Chip clicks arrive through the event queue, so the list may have become shorter since the
    // chip was made; a position past the end is ignored.
    if (position >= m_builder.size())
        return;
    m_builder.erase(m_builder.begin() + static_cast<std::ptrdiff_t>(position));
    rebuildBuilder();
    refresh();
}

// The path moves rather than being copied, and it replaces the builder's levels and the typed
// text. Staging it again appends it, so it returns at the end of the list.
void KeywordSheet::editStagedPath(size_t position)
{
    if (position >= m_staged.size())
        return;
    // Copied before the erase, which would destroy the path or put its neighbour at this position.
    m_builder = m_staged[position];
    m_staged.erase(m_staged.begin() + static_cast<std::ptrdiff_t>(position));
    m_field->clear();
    rebuildStaged();
    rebuildBuilder();
    refresh();
}

void KeywordSheet::addSibling(size_t position)
{
    if (position >= m_staged.size())
        return;
    // Staged paths are never empty, so stepping back one from the end is valid. {"Places",
    // "Italy", "Rome"} gives the builder {"Places", "Italy"}; a path of one level gives an empty
    // builder. The staged path itself stays, so its rows need no rebuild.
    m_builder = Path(m_staged[position].begin(), m_staged[position].end() - 1);
    m_field->clear();
    rebuildBuilder();
    refresh();
}

// Drops the path for good and leaves the builder and the typed text alone. The rebuild also
// renumbers the rows after it, whose buttons hold positions.
void KeywordSheet::unstage(size_t position)
{
    if (position >= m_staged.size())
        return;
    m_staged.erase(m_staged.begin() + static_cast<std::ptrdiff_t>(position));
    rebuildStaged();
    refresh();
}

// Whatever is still being composed is applied as well, without a separate press of Stage. If that
// leaves nothing staged, the sheet closes with no call to the store.
void KeywordSheet::applyStaged()
{
    stagePath();
    if (m_staged.empty()) {
        accept();
        return;
    }
    applyThenClose(m_staged);
}

QCoro::Task<void> KeywordSheet::applyThenClose(std::vector<Path> paths)
{
    // The sheet can be deleted while the write is under way. The paths were passed by value, so
    // the write does not depend on it, and the pointer tells afterwards whether there is still a
    // sheet to close.
    QPointer self(this);
    auto applying = m_store.apply(std::move(paths));
    co_await applying;
    if (self)
        self->accept();
}

void KeywordSheet::refresh()
{
    const bool typed = !typedLevel().empty();
    m_addLevel->setEnabled(typed);
    // Levels already in the builder are enough to stage, even with an empty field; adding a level
    // needs text.
    m_stage->setEnabled(typed || !m_builder.empty());
    m_apply->setEnabled(canApply());
    const std::vector<std::string> found = suggestions();
    m_suggestions->clear();
    // Rows stop at kMaxSuggestionRows while suggestions() returns every match: 55 matches show the
    // first 40 in sort order, and typing more narrows them.
    for (size_t index = 0; index < found.size() && index < kMaxSuggestionRows; ++index) {
        auto* item = new QListWidgetItem(QString::fromStdString(found[index]), m_suggestions);
        item->setData(Qt::UserRole, QString::fromStdString(found[index]));
    }
    m_suggestions->setVisible(!found.empty());
}

// The row buttons post their change: the row that called is deleted by the rebuild.
void KeywordSheet::rebuildStaged()
{
    m_emptyStaged->setVisible(m_staged.empty());
    m_stagedArea->setVisible(!m_staged.empty());
    // Made without a parent: setWidget() at the end takes ownership and deletes the previous rows
    // with their buttons.
    auto* rows = new QWidget;
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QPointer self(this);
    // Wraps a change so that a click only queues it; it runs from the event loop, once the
    // button's own click handling has returned, and is skipped if the sheet has gone.
    const auto later = [self](auto change) {
        return [self, change] {
            QMetaObject::invokeMethod(self, [self, change] {
                if (self)
                    change(*self);
            }, Qt::QueuedConnection);
        };
    };
    for (size_t position = 0; position < m_staged.size(); ++position) {
        auto* row = new QFrame(rows);
        row->setObjectName(QStringLiteral("stagedPath"));
        row->setStyleSheet(QStringLiteral("QFrame#stagedPath { background: rgba(70, 210, 110, 0.12); border-radius: 6px; }"));
        row->setAccessibleName(spoken(m_staged[position]));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(6);
        line->addWidget(new KeywordPathView(m_staged[position], row));
        line->addStretch(1);
        QToolButton* edit = rowButton(QStringLiteral("\u270E"), QStringLiteral("Edit \u2014 move this whole path back to the builder"), row);
        QToolButton* sibling = rowButton(QStringLiteral("\u29C9"), QStringLiteral("Add a sibling \u2014 copies the path up to its last level"), row);
        QToolButton* remove = rowButton(QStringLiteral("\u2715"), QStringLiteral("Remove this keyword"), row);
        // Each button captures its position by value. The number fits the list as it stands now,
        // which is why each change to m_staged is followed by this rebuild.
        connect(edit, &QToolButton::clicked, this, later([position](KeywordSheet& s) { s.editStagedPath(position); }));
        connect(sibling, &QToolButton::clicked, this, later([position](KeywordSheet& s) { s.addSibling(position); }));
        connect(remove, &QToolButton::clicked, this, later([position](KeywordSheet& s) { s.unstage(position); }));
        line->addWidget(edit);
        line->addWidget(sibling);
        line->addWidget(remove);
        stack->addWidget(row);
    }
    stack->addStretch(1);
    m_stagedArea->setWidget(rows);
}

void KeywordSheet::rebuildBuilder()
{
    QLayout* row = m_builderRow->layout();
    // takeAt() returns null once the layout is empty, ending the loop. The trailing stretch has no
    // widget, so only its item is deleted; widgets go through deleteLater() and outlive the
    // current call.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_builderRow->setVisible(!m_builder.empty());
    QPointer self(this);
    for (size_t position = 0; position < m_builder.size(); ++position) {
        if (position > 0) {
            auto* separator = new QLabel(QStringLiteral("\u203A"), m_builderRow);
            separator->setStyleSheet(QStringLiteral("color: rgb(64, 156, 255);"));
            row->addWidget(separator);
        }
        QWidget* chip = sheet::makeChip(QString::fromStdString(m_builder[position]), palette().color(QPalette::WindowText),
                                        QColor(160, 160, 160), QStringLiteral("Remove level"),
                                        [self, position] {
                                            QMetaObject::invokeMethod(self, [self, position] {
                                                if (self)
                                                    self->removeLevel(position);
                                            }, Qt::QueuedConnection);
                                        },
                                        m_builderRow);
        // A level of the keyword being composed is a smaller chip than a staged keyword.
        chip->setStyleSheet(QStringLiteral("QFrame#chip { background: rgba(160, 160, 160, 0.15); border-radius: 5px; }"));
        chip->layout()->setContentsMargins(6, 3, 6, 3);
        chip->layout()->setSpacing(2);
        row->addWidget(chip);
    }
    // Keeps the chips at the left; the loop above removed the previous stretch, so they do not
    // pile up.
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

}  // namespace ovelmere
