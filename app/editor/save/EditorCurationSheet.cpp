/*
 * Shows a dialog for tagging a photo that is already in the catalogue and writes the tags only
 * when Apply is chosen. Until then keywords gather in m_keywords, while the colour label and flag
 * live in their combo boxes. apply() first obtains a catalogue mutation from the coordinator, then
 * runApply() writes everything asynchronously, ends the mutation and either closes the sheet or
 * lists what failed. m_isApplying spans that time and blocks both a second apply and closing. The
 * coroutines can outlive the sheet, so they check a QPointer before touching it again.
 */
#include "app/editor/save/EditorCurationSheet.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <QComboBox>
#include <QFrame>
#include <QCompleter>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// The position here is also the combo box index. The constructor and setColorLabel cast the enum
// value to an index, and runApply turns the index back through this array, so the order must match
// both the enum's numeric values and labelNames.
constexpr ColorLabel kLabels[] = {ColorLabel::none, ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue,
                                  ColorLabel::purple};
// Bound by the same rule: the order must match PhotoFlag's values and flagNames.
constexpr PhotoFlag kFlags[] = {PhotoFlag::unflagged, PhotoFlag::pick, PhotoFlag::reject};

// Strips blanks from both ends and leaves inner ones, so "  New York " becomes "New York" and a
// text of blanks alone becomes empty. Line breaks count as blanks only when `newlines` is set, as
// addKeyword does.
std::string trimmed(std::string text, bool newlines)
{
    const auto blank = [newlines](char c) { return c == ' ' || c == '\t' || (newlines && (c == '\n' || c == '\r')); };
    while (!text.empty() && blank(text.front()))
        text.erase(text.begin());
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    return text;
}

// Full Unicode lower-casing, so "É" and "é" compare alike as ASCII letters do.
std::string lowercase(const std::string& text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

// The label colours of the dark scheme the sheet uses.
std::optional<QColor> labelColour(ColorLabel label)
{
    switch (label) {
    case ColorLabel::none: return std::nullopt;
    case ColorLabel::red: return QColor(255, 69, 58);
    case ColorLabel::yellow: return QColor(255, 214, 10);
    case ColorLabel::green: return QColor(48, 209, 88);
    case ColorLabel::blue: return QColor(10, 132, 255);
    case ColorLabel::purple: return QColor(191, 90, 242);
    }
    // Reached only for a value that matches none of the enumerators; it gets no colour, like none.
    return std::nullopt;
}

// A picker option's symbol, drawn on a transparent square of the combo box's icon size.
template <typename Paint>
QIcon symbolIcon(const QComboBox* box, Paint paint)
{
    const QSizeF side = box->iconSize();
    const double ratio = box->devicePixelRatioF();
    // The pixmap is allocated in device pixels but painted in logical units: a 16 × 16 icon at
    // ratio 2 gets 32 × 32 pixels while the painter still sees a square of side 16. The insets
    // used by the callers therefore hold at any ratio.
    QPixmap pixmap((side * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(QPointF(0, 0), side));
    // Painting must be finished before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon filledCircle(const QComboBox* box, const QColor& colour)
{
    return symbolIcon(box, [&colour](QPainter& painter, const QRectF& square) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(square.adjusted(2.5, 2.5, -2.5, -2.5));
    });
}

// A pennant on a pole: outlined for unflagged, filled for pick, filled and struck through for reject.
QIcon flagSymbol(const QComboBox* box, PhotoFlag flag)
{
    // The ink is read once, when the icon is made, so a later palette change does not recolour the
    // symbol. Capturing it by reference works because symbolIcon calls the lambda before it
    // returns.
    const QColor ink = box->palette().color(QPalette::ButtonText);
    return symbolIcon(box, [flag, &ink](QPainter& painter, const QRectF& square) {
        const QRectF glyph = square.adjusted(3.5, 2.5, -3, -2);
        QPainterPath banner;
        // The triangle takes the upper 60 % of the glyph with its tip at 30 %, which leaves the
        // lower 40 % as bare pole.
        banner.moveTo(glyph.left(), glyph.top());
        banner.lineTo(glyph.right(), glyph.top() + glyph.height() * 0.3);
        banner.lineTo(glyph.left(), glyph.top() + glyph.height() * 0.6);
        banner.closeSubpath();
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(flag == PhotoFlag::unflagged ? QBrush(Qt::NoBrush) : QBrush(ink));
        painter.drawPath(banner);
        painter.drawLine(glyph.topLeft(), glyph.bottomLeft());
        if (flag != PhotoFlag::reject)
            return;
        // The stroke cuts a gap through the flag so it reads over the filled pennant.
        const QLineF slash(square.topLeft() + QPointF(2, 2), square.bottomRight() - QPointF(2, 2));
        // Clear mode makes the covered pixels transparent whatever the pen colour. The gap is 3.4
        // wide and the line drawn over it 1.4, so 1 unit stays open on each side. Source-over has
        // to be restored first, or the second stroke would erase as well.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::transparent, 3.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(slash);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(slash);
    });
}

}  // namespace

// The record is moved into m_record, so the body must read the member and not the parameter. The
// coordinator is held by reference and must outlive the sheet as well as a runApply still in
// progress.
EditorCurationSheet::EditorCurationSheet(coreapi::ImageRecord record, EditorSaveDestinationCoordinator& coordinator,
                                         QWidget* parent, double textScale)
    : QDialog(parent), m_record(std::move(record)), m_coordinator(coordinator), m_textScale(textScale)
{
    setWindowTitle(QStringLiteral("Tag the Saved Photo"));
    setAccessibleName(QStringLiteral("Tag the Saved Photo"));
    setFixedSize(480, 420);
    setStyleSheet(QStringLiteral("QDialog { background: rgb(26, 26, 26); } QLabel { color: rgb(224, 224, 224); }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("curationPanel"));
    // The selector names the panel alone; a bare background rule would also reach the widgets
    // inside it.
    m_panel->setStyleSheet(QStringLiteral("#curationPanel { background: rgb(81, 81, 81); border-radius: 12px; }"));
    outer->addWidget(m_panel);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Tag the Saved Photo"));
    QFont headline = scaledFont(TextStyle::headline, textScale);
    headline.setBold(true);
    title->setFont(headline);
    title->setStyleSheet(QStringLiteral("color: rgb(224, 224, 224);"));
    column->addWidget(title);
    auto* message = new QLabel(QStringLiteral("“") + QString::fromStdString(m_record.fileName) +
                               QStringLiteral("” is in the catalog. Tag it now so it's easy to find later — or skip and tag it "
                                              "any time in the gallery."));
    message->setWordWrap(true);
    message->setFont(scaledFont(TextStyle::caption, textScale));
    message->setStyleSheet(QStringLiteral("color: rgb(208, 208, 208);"));
    column->addWidget(message);

    auto* inputRow = new QHBoxLayout;
    m_keywordInput = new QLineEdit;
    m_keywordInput->setPlaceholderText(QStringLiteral("Add a keyword…"));
    m_keywordInput->setAccessibleName(QStringLiteral("Keyword"));
    // The list starts empty and is kept as a member so that loadVocabulary can fill it once the
    // catalogue answers.
    m_completions = new QStringListModel(this);
    auto* completer = new QCompleter(m_completions, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_keywordInput->setCompleter(completer);
    m_add = new QPushButton(QStringLiteral("Add"));
    m_add->setAccessibleName(QStringLiteral("Add keyword"));
    inputRow->addWidget(m_keywordInput, 1);
    inputRow->addWidget(m_add);
    column->addLayout(inputRow);
    m_suggestionRow = new QHBoxLayout;
    m_suggestionRow->setSpacing(6);
    column->addLayout(m_suggestionRow);
    m_chipRow = new QHBoxLayout;
    m_chipRow->setSpacing(6);
    column->addLayout(m_chipRow);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(18);
    pickers->addWidget(new QLabel(QStringLiteral("Color label:")));
    m_colorLabel = new QComboBox;
    m_colorLabel->setAccessibleName(QStringLiteral("Color label"));
    const char* labelNames[] = {"None", "Red", "Yellow", "Green", "Blue", "Purple"};
    for (size_t i = 0; i < std::size(kLabels); ++i) {
        // None has no colour, so its entry is text only.
        if (const std::optional<QColor> colour = labelColour(kLabels[i]))
            m_colorLabel->addItem(filledCircle(m_colorLabel, *colour), QString::fromUtf8(labelNames[i]));
        else
            m_colorLabel->addItem(QString::fromUtf8(labelNames[i]));
    }
    pickers->addWidget(m_colorLabel);
    pickers->addWidget(new QLabel(QStringLiteral("Flag:")));
    m_flag = new QComboBox;
    m_flag->setAccessibleName(QStringLiteral("Flag"));
    const char* flagNames[] = {"Unflagged", "Pick", "Reject"};
    for (size_t i = 0; i < std::size(kFlags); ++i)
        m_flag->addItem(flagSymbol(m_flag, kFlags[i]), QString::fromUtf8(flagNames[i]));
    pickers->addWidget(m_flag);
    pickers->addStretch();
    column->addLayout(pickers);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_skip = new QPushButton(QStringLiteral("Skip"));
    m_skip->setAccessibleName(QStringLiteral("Skip"));
    m_apply = new QPushButton(QStringLiteral("Apply"));
    m_apply->setAccessibleName(QStringLiteral("Apply"));
    m_apply->setDefault(true);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    // Both pickers start from the record's stored values, because runApply writes them back
    // whether or not the user touched them.
    m_colorLabel->setCurrentIndex(static_cast<int>(colorLabelFromCatalogueToken(m_record.colorLabel)));
    m_flag->setCurrentIndex(static_cast<int>(photoFlagFromCatalogueToken(m_record.flag)));
    connect(m_keywordInput, &QLineEdit::textChanged, this, &EditorCurationSheet::refreshSuggestions);
    connect(m_keywordInput, &QLineEdit::returnPressed, this, [this] { addKeyword(m_keywordInput->text().toStdString()); });
    connect(m_add, &QPushButton::clicked, this, [this] { addKeyword(m_keywordInput->text().toStdString()); });
    connect(m_skip, &QPushButton::clicked, this, &EditorCurationSheet::reject);
    connect(m_apply, &QPushButton::clicked, this, &EditorCurationSheet::apply);
    m_apply->setAutoDefault(false);
    // This first call, with an empty field, is what disables Add at the start.
    refreshSuggestions();
    // The task is not awaited: the sheet can be shown at once, and completions and suggestions
    // appear when the vocabulary arrives.
    loadVocabulary();
}

// Matches the start of a label without regard to case, but drops duplicates only when they are
// spelled identically. The result is sorted by bytes, capitals first: " be" against "beach",
// "Bear", "Lake", "beach" gives "Bear", "beach".
std::vector<std::string> EditorCurationSheet::suggestions(const std::string& input,
                                                          const std::vector<coreapi::KeywordNode>& vocabulary)
{
    const std::string prefix = lowercase(trimmed(input, false));
    std::vector<std::string> taken;
    // Every label starts with an empty prefix, so without this return a blank field would suggest
    // the whole vocabulary.
    if (prefix.empty())
        return taken;
    for (const coreapi::KeywordNode& node : vocabulary)
        if (lowercase(node.label).starts_with(prefix) && std::find(taken.begin(), taken.end(), node.label) == taken.end())
            taken.push_back(node.label);
    std::sort(taken.begin(), taken.end());
    return taken;
}

QCoro::Task<void> EditorCurationSheet::loadVocabulary()
{
    // The sheet may be destroyed while the vocabulary loads. The pointer then turns null, and the
    // coroutine ends without touching any member.
    QPointer self(this);
    auto loading = coreapi::keywordVocabulary();
    std::vector<coreapi::KeywordNode> vocabulary = co_await std::move(loading);
    if (!self)
        co_return;
    m_vocabulary = std::move(vocabulary);
    QStringList labels;
    for (const coreapi::KeywordNode& node : m_vocabulary)
        labels << QString::fromStdString(node.label);
    m_completions->setStringList(labels);
    // The user may have typed before the vocabulary came, and no further text change would bring
    // up the matching suggestions.
    refreshSuggestions();
}

// Shared by the Return key, the Add button and the suggestion buttons. The comparison is exact, so
// "Beach" and "beach" can both be listed. A blank or repeated keyword returns before the field is
// cleared, leaving the typed text in place.
void EditorCurationSheet::addKeyword(const std::string& text)
{
    const std::string keyword = trimmed(text, true);
    if (keyword.empty() || std::find(m_keywords.begin(), m_keywords.end(), keyword) != m_keywords.end())
        return;
    m_keywords.push_back(keyword);
    // Clearing emits textChanged, which runs refreshSuggestions and so empties the suggestion row
    // and disables Add.
    m_keywordInput->clear();
    refreshChips();
}

void EditorCurationSheet::removeKeyword(const std::string& keyword)
{
    // addKeyword keeps the entries unique, so at most one is removed.
    std::erase(m_keywords, keyword);
    refreshChips();
}

void EditorCurationSheet::setColorLabel(ColorLabel label)
{
    m_colorLabel->setCurrentIndex(static_cast<int>(label));
}

void EditorCurationSheet::setFlag(PhotoFlag flag)
{
    m_flag->setCurrentIndex(static_cast<int>(flag));
}

// Runs on each text change, when the vocabulary arrives and when applying starts or ends. It sets
// Add's state and rebuilds the suggestion row from scratch.
void EditorCurationSheet::refreshSuggestions()
{
    m_add->setEnabled(!m_isApplying && !trimmed(m_keywordInput->text().toStdString(), false).empty());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // The trailing stretch has no widget, and deleting its null pointer does nothing. The loop
    // ends when takeAt returns null for the empty row.
    while (QLayoutItem* item = m_suggestionRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<std::string> found = suggestions(m_keywordInput->text().toStdString(), m_vocabulary);
    // At most four buttons are shown, the first four in sorted order; the completer still offers
    // the full vocabulary.
    for (size_t i = 0; i < std::min<size_t>(found.size(), 4); ++i) {
        auto* button = new QPushButton(QString::fromStdString(found[i]));
        button->setAccessibleName(QStringLiteral("Add keyword ") + QString::fromStdString(found[i]));
        // Push buttons in a dialog are auto-default, so one with the focus would take the Return
        // key over from Apply.
        button->setAutoDefault(false);
        // The keyword is captured by copy because `found` is gone by the time the button is
        // clicked.
        connect(button, &QPushButton::clicked, this, [this, keyword = found[i]] { addKeyword(keyword); });
        m_suggestionRow->addWidget(button);
    }
    m_suggestionRow->addStretch();
}

// Rebuilds the row from m_keywords, which stays the only record of what will be applied; the chips
// are just its display. Any change to the list must be followed by this call.
void EditorCurationSheet::refreshChips()
{
    while (QLayoutItem* item = m_chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const double textScale = m_textScale;
    for (const std::string& keyword : m_keywords) {
        // A capsule holding the keyword and its remove button.
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("curationChip"));
        chip->setStyleSheet(QStringLiteral("#curationChip { background: rgb(26, 26, 26); border-radius: 9px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(4);
        auto* name = new QLabel(QString::fromStdString(keyword), chip);
        name->setTextFormat(Qt::PlainText);  // a keyword is shown as written
        name->setFont(scaledFont(TextStyle::caption, textScale));
        name->setStyleSheet(QStringLiteral("color: rgb(224, 224, 224);"));
        row->addWidget(name);
        auto* remove = new QPushButton(QStringLiteral("✕"), chip);
        remove->setFont(scaledFont(TextStyle::caption2, textScale));
        remove->setFlat(true);
        remove->setAccessibleName(QStringLiteral("Remove keyword ") + QString::fromStdString(keyword));
        remove->setToolTip(remove->accessibleName());
        remove->setAutoDefault(false);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: rgb(208, 208, 208); }"));
        // The handler keeps its own copy, since a reference into m_keywords would not survive
        // later additions or removals.
        connect(remove, &QPushButton::clicked, this, [this, keyword] { removeKeyword(keyword); });
        row->addWidget(remove);
        m_chipRow->addWidget(chip);
    }
    m_chipRow->addStretch();
}

// A line edit passes Return on to its parent after emitting returnPressed. Without this stop, the
// Return that adds a keyword would also press the dialog's default button.
void EditorCurationSheet::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && focusWidget() == m_keywordInput) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Skip, Escape and closing the window all arrive here, so this one test keeps the sheet open until
// the running writes have finished.
void EditorCurationSheet::reject()
{
    if (!m_isApplying)
        QDialog::reject();
}

void EditorCurationSheet::apply()
{
    if (m_isApplying)
        return;
    // If the coordinator grants no mutation, nothing is written and the sheet keeps its entries
    // for another try. Once one is granted, runApply must end it.
    const std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation> mutation =
        m_coordinator.beginExternalCatalogueMutation();
    if (!mutation) {
        showFailure(QStringLiteral("The catalog is being updated by another operation. Wait for it to finish, then choose Apply "
                                   "again."));
        return;
    }
    // This comes before runApply, which starts working inside the call, so the panel is already
    // locked when the first write goes out.
    setApplying(true);
    runApply(mutation->id);
}

// Writes the keywords, then the colour label, then the flag, and carries on after a failure so
// that one message can name all that went wrong. Nothing is rolled back: what succeeded stays, and
// another Apply sends everything again.
QCoro::Task<void> EditorCurationSheet::runApply(uint64_t mutation)
{
    QPointer self(this);
    // Everything needed after the first suspension is copied into the coroutine, including the
    // coordinator's address, because the sheet and its members may be gone by then.
    const coreapi::ImageRecord record = m_record;
    const std::vector<std::string> keywords = m_keywords;
    // A combo box without a selection reports -1, which is raised to 0 and so means none here and
    // unflagged below.
    const ColorLabel label = kLabels[std::max(0, m_colorLabel->currentIndex())];
    const PhotoFlag flag = kFlags[std::max(0, m_flag->currentIndex())];
    EditorSaveDestinationCoordinator* coordinator = &m_coordinator;
    QStringList failures;
    for (const std::string& keyword : keywords) {
        // The outcome of the assignment is not looked at here; reading the image's keywords back
        // afterwards decides what counts as applied.
        auto assigning = coreapi::assignKeywordForIds({record.id}, {keyword});
        co_await std::move(assigning);
    }
    if (!keywords.empty()) {
        auto reading = coreapi::keywordsForImage(record.id);
        const std::vector<coreapi::KeywordRow> rows = co_await std::move(reading);
        for (const std::string& keyword : keywords) {
            // Only a row with status 1 and exactly the same spelling counts, so a label stored in
            // another case is reported as not applied.
            const bool present = std::any_of(rows.begin(), rows.end(),
                                             [&](const coreapi::KeywordRow& row) { return row.status == 1 && row.label == keyword; });
            if (!present)
                failures << QStringLiteral("Keyword “") + QString::fromStdString(keyword) + QStringLiteral("” was not applied.");
        }
    }
    auto labelling = coreapi::updateImageColorLabel(record.filePath, catalogueToken(label));
    if (!co_await std::move(labelling))
        failures << QStringLiteral("The color label was not updated.");
    auto flagging = coreapi::updateImageFlag(record.filePath, catalogueToken(flag));
    if (!co_await std::move(flagging))
        failures << QStringLiteral("The flag was not updated.");
    // Ended before the check below, so the mutation is released even if the sheet was destroyed
    // during the writes.
    coordinator->endExternalCatalogueMutation({mutation});
    if (!self)
        co_return;
    if (failures.isEmpty()) {
        emit catalogueDidChange();
        // A slot connected to the signal may have destroyed the sheet, so it is checked once more
        // before closing.
        if (self)
            accept();
        co_return;
    }
    // The panel is unlocked before the alert appears, with keywords and pickers as they were, so
    // the user can correct them and apply again.
    setApplying(false);
    showFailure(failures.join(QStringLiteral("\n")));
}

// The whole panel, so suggestion and chip buttons made meanwhile are disabled too; Add keeps its
// own rule once the panel is back.
void EditorCurationSheet::setApplying(bool applying)
{
    // The flag has to change before refreshSuggestions runs, because Add's state is computed from
    // it.
    m_isApplying = applying;
    m_panel->setEnabled(!applying);
    refreshSuggestions();
}

void EditorCurationSheet::showFailure(const QString& message)
{
    emit applyFailed(message);
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't apply all tags"),
                                  QStringLiteral("Couldn't apply all tags"), QMessageBox::Ok, this);
    alert->setInformativeText(message);
    alert->setAccessibleName(QStringLiteral("Couldn't apply all tags"));
    // open() returns at once and no pointer to the alert is kept, so the alert deletes itself when
    // closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

}  // namespace ovelmere
