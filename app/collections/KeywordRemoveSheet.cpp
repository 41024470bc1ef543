/*
 * Lets the user pick which of a query's keywords to take off its photos, and words the question
 * that confirms it. queryKeywords gathers the candidates, the dialog moves them between the picker
 * and a draft, and the Remove button hands the draft to the callback given at construction. The
 * eligible list stays fixed while the sheet lives; the draft and the current pick change, and each
 * method that changes them ends in refresh, which redraws the controls from that state.
 */
#include "app/collections/KeywordRemoveSheet.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/collections/CollectionSelect.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/CurationLabels.h"
#include "app/collections/SheetParts.h"
#include "app/launch/DialogButtonStyles.h"

namespace ovelmere {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return sameCurationName(entry, text); });
}

}  // namespace

// Only segments that require a keyword count; other kinds and other operators are passed over.
// Query order is kept and the first spelling of a name wins: has "Birds", has "  ", has "Sky", has
// "Birds" gives "Birds", "Sky".
std::vector<std::string> KeywordRemoveSheet::queryKeywords(const std::vector<FilterSegment>& segments)
{
    std::vector<std::string> labels;
    for (const FilterSegment& segment : segments) {
        const auto* keyword = std::get_if<segment::Keyword>(&segment.kind);
        if (!keyword || keyword->op != KeywordOp::has)
            continue;
        // Offered as the query holds it, so what is removed is what the query matched.
        if (keyword->value.trimmed().isEmpty())
            continue;
        const std::string label = keyword->value.toStdString();
        if (!contains(labels, label))
            labels.push_back(label);
    }
    return labels;
}

// Two labels and one photo give "Remove 2 keywords from 1 photo?". An empty list would take the
// plural branch with a count of 0, which confirmationMessage prevents by returning early.
KeywordRemoveSheet::ConfirmationTexts KeywordRemoveSheet::confirmationTexts(const std::vector<std::string>& labels,
                                                                            int64_t photoCount)
{
    const QString quoted = quotedLabelList(labels);
    const QString photos = photoPhrase(photoCount);
    ConfirmationTexts texts;
    if (labels.size() == 1) {
        texts.message = QStringLiteral("Remove keyword ") + quoted + QStringLiteral(" from ") + photos + QStringLiteral("?");
        texts.informative = quoted + QStringLiteral(" is removed from the photos, along with any keywords nested under it.");
    } else {
        texts.message = QStringLiteral("Remove ") + QString::number(labels.size()) + QStringLiteral(" keywords from ") +
                        photos + QStringLiteral("?");
        texts.informative = quoted + QStringLiteral(" are removed from the photos, along with any keywords nested under them.");
    }
    texts.informative += QStringLiteral(" Photos that no longer match the query will leave this view. Collection "
                                        "membership and color labels are not affected.");
    return texts;
}

// Blocks in a nested event loop until the user answers. Only a click on Remove gives true; Cancel,
// Escape and an empty list all give false.
bool KeywordRemoveSheet::confirmationMessage(const std::vector<std::string>& labels, int64_t photoCount, QWidget* parent)
{
    if (labels.empty())
        return false;
    const ConfirmationTexts texts = confirmationTexts(labels, photoCount);
    QMessageBox alert(QMessageBox::Information, texts.message, texts.message, QMessageBox::NoButton, parent);
    alert.setInformativeText(texts.informative);
    alert.setAccessibleName(texts.message);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    // Return and Escape both land on Cancel, so removing takes a deliberate choice.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == remove;
}

KeywordRemoveSheet::KeywordRemoveSheet(std::vector<std::string> eligible, int64_t photoCount,
                                       std::function<void(std::vector<std::string>)> onRemove, QWidget* parent)
    : QDialog(parent)
    , m_eligible(std::move(eligible))
    , m_photoCount(photoCount)
    , m_onRemove(std::move(onRemove))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Remove Keywords"));
    setAccessibleName(QStringLiteral("Remove Keywords"));
    setMinimumSize(480, 260);
    setMaximumSize(800, 420);
    resize(560, 300);
    QVBoxLayout* column = sheet::addCard(*this, 12);
    sheet::addText(*column, QStringLiteral("Remove Keywords"), sheet::kTitle, 1, true);
    // Counts m_eligible, not the parameter, which has been moved from by now.
    m_caption = sheet::addText(*column,
                               QStringLiteral("The query searched ") + QString::number(m_eligible.size()) +
                                   QStringLiteral(" keywords \u2014 choose which to remove from ") + photoPhrase(photoCount) +
                                   QStringLiteral("."),
                               sheet::kSecondary, -1);
    m_caption->setWordWrap(true);

    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Keyword"), this);
    label->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200);"));
    pickRow->addWidget(label);
    m_picker = new QComboBox(this);
    m_picker->setFixedWidth(220);
    m_picker->setAccessibleName(QStringLiteral("Keyword"));
    pickRow->addWidget(m_picker);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setAccessibleName(QStringLiteral("Add"));
    // Push buttons in a dialog are auto-default, so a focused one would take Return. Switching
    // that off on the other buttons leaves Remove as the default.
    m_add->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_add);
    pickRow->addWidget(m_add);
    m_addAll = new QPushButton(QStringLiteral("Add All"), this);
    m_addAll->setAccessibleName(QStringLiteral("Add All"));
    m_addAll->setAutoDefault(false);
    applyPrimaryDialogButtonStyle(*m_addAll);
    pickRow->addWidget(m_addAll);
    pickRow->addStretch(1);
    column->addLayout(pickRow);

    m_empty = sheet::addText(*column, QStringLiteral("No keywords picked \u2014 add the ones to remove."), sheet::kSecondary, -1);
    auto* chipArea = new QScrollArea(this);
    chipArea->setWidgetResizable(true);
    chipArea->setFrameShape(QFrame::NoFrame);
    chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // follows the focused chip; no indicator
    chipArea->setMaximumHeight(44);
    chipArea->setAccessibleName(QStringLiteral("Keywords to remove"));
    m_chipRow = new QWidget;
    m_chipRow->setStyleSheet(QStringLiteral("background: transparent;"));
    // Constructing the layout on the widget installs it, which the layout() calls below depend on.
    new QHBoxLayout(m_chipRow);
    m_chipRow->layout()->setContentsMargins(0, 0, 0, 0);
    m_chipRow->layout()->setSpacing(6);
    chipArea->setWidget(m_chipRow);
    column->addWidget(chipArea);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    applyCancelDialogButtonStyle(*cancel);
    buttons->addWidget(cancel);
    const QString removeTitle = QStringLiteral("Remove from ") + photoPhrase(photoCount);
    m_remove = new QPushButton(removeTitle, this);
    m_remove->setAccessibleName(removeTitle);
    applyPrimaryDialogButtonStyle(*m_remove);
    m_remove->setDefault(true);
    buttons->addWidget(m_remove);
    column->addLayout(buttons);

    // activated fires for the user's choice only, so the index set by refresh does not come back
    // through setPickedLabel.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setPickedLabel(m_picker->itemData(index).toString().toStdString()); });
    connect(m_add, &QPushButton::clicked, this, &KeywordRemoveSheet::addPicked);
    connect(m_addAll, &QPushButton::clicked, this, &KeywordRemoveSheet::addAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The callback gets a copy of the draft. The sheet neither closes nor clears the draft here.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_onRemove && !m_draft.empty())
            m_onRemove(m_draft);
    });
    // Comes last because refresh touches the picker, buttons and chip row created above.
    selectFirstEligible();
}

// Derived from m_eligible each time, so a keyword put back returns to its old place: with A, B, C
// eligible and B drafted the result is A, C.
std::vector<std::string> KeywordRemoveSheet::remaining() const
{
    std::vector<std::string> left;
    for (const std::string& label : m_eligible)
        if (!contains(m_draft, label))
            left.push_back(label);
    return left;
}

void KeywordRemoveSheet::selectFirstEligible()
{
    m_picked = m_eligible.empty() ? std::string() : m_eligible.front();
    refresh();
}

void KeywordRemoveSheet::setPickedLabel(const std::string& label)
{
    m_picked = label;
    refresh();
}

void KeywordRemoveSheet::addPicked()
{
    if (m_picked.empty() || contains(m_draft, m_picked))
        return;
    m_draft.push_back(m_picked);
    // The pick moves to the first keyword left, not the next one: with A, B, C eligible, adding B
    // selects A. Once none is left it becomes empty.
    const std::vector<std::string> left = remaining();
    m_picked = left.empty() ? std::string() : left.front();
    refresh();
}

void KeywordRemoveSheet::addAll()
{
    // Replaces the draft instead of appending, so keywords added earlier are not doubled and the
    // order becomes that of the query.
    m_draft = m_eligible;
    refresh();
}

void KeywordRemoveSheet::keep(const std::string& label)
{
    std::erase_if(m_draft, [&](const std::string& entry) { return sameCurationName(entry, label); });
    // A pick that is still free stays. After Add All the pick is itself drafted, so keeping A
    // while B was picked moves the pick to A.
    if (m_picked.empty() || contains(m_draft, m_picked)) {
        const std::vector<std::string> left = remaining();
        m_picked = left.empty() ? std::string() : left.front();
    }
    refresh();
}

void KeywordRemoveSheet::refresh()
{
    const std::vector<std::string> left = remaining();
    // Clearing and refilling shift the current index; blocking keeps those passing states from
    // listeners.
    m_picker->blockSignals(true);
    m_picker->clear();
    for (const std::string& label : left)
        m_picker->addItem(QString::fromStdString(label), QString::fromStdString(label));
    // A pick that is not listed, such as the empty one, gives -1 and leaves the box without a
    // selection.
    m_picker->setCurrentIndex(m_picker->findData(QString::fromStdString(m_picked)));
    m_picker->blockSignals(false);
    m_picker->setEnabled(!left.empty());
    m_add->setEnabled(!left.empty() && !m_picked.empty());
    m_addAll->setEnabled(!left.empty());
    m_remove->setEnabled(!m_draft.empty());
    m_empty->setVisible(m_draft.empty());
    // setWidget placed the row inside the scroll area's viewport, so the area is two parents up.
    // Hiding it there gives its space to the empty-draft text, which shows exactly when the chips
    // do not.
    m_chipRow->parentWidget()->parentWidget()->setVisible(!m_draft.empty());

    // A chip's action runs keep, which ends here again and redraws the row from the shortened
    // draft.
    sheet::fillAndChipRow(*m_chipRow, m_draft, sheet::kRed, QStringLiteral("Keep this keyword"), *this,
                          [this](const std::string& label) { keep(label); });
}

}  // namespace ovelmere
