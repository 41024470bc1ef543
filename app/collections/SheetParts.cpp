/*
 * Builds the pieces that sheets have in common: a card background, text lines, removable chips and
 * rows of chips joined by "and" badges. Colours are turned into style sheet text, and frames are
 * styled by object name so that the style stays off their children. fillAndChipRow() combines
 * makeChip() and makeAndBadge() and delays each removal until the click has finished, since
 * removing a label usually means filling the row again.
 */
#include "app/collections/SheetParts.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/MiddleElidedLabel.h"

namespace ovelmere::sheet {
namespace {

QString rgb(const QColor& color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

QString rgba(const QColor& color, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(opacity);
}

}  // namespace

// Installs the dialog's top-level layout, so the dialog must not have one yet. Callers add their
// content to the returned column, which lies inside the card.
QVBoxLayout* addCard(QDialog& dialog, int spacing)
{
    dialog.setAutoFillBackground(true);
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, kBackground);
    dialog.setPalette(palette);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("sheetCard"));
    card->setStyleSheet(QStringLiteral("QFrame#sheetCard { background: %1; border-radius: 12px; }").arg(rgb(kCard)));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return column;
}

QLabel* addText(QBoxLayout& layout, const QString& text, const QColor& color, int pointDelta, bool bold)
{
    // Has no parent at first; the widget that the layout belongs to becomes its owner.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // The size never falls below 6 points: a 7-point font with a delta of -2 gives 6, not 5.
    font.setPointSize(std::max(6, font.pointSize() + pointDelta));
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(color)));
    layout.addWidget(label);
    return label;
}

// `remove` must hold a callable, as calling an empty std::function throws. It runs inside the
// button's click, so a callback that leads to the chip's deletion has to put that off, as
// fillAndChipRow() does.
QWidget* makeChip(const QString& text, const QColor& textColor, const QColor& tint, const QString& removeHelp,
                  std::function<void()> remove, QWidget* parent, bool shortens)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("QFrame#chip { background: %1; border-radius: 6px; }").arg(rgba(tint, 0.12)));
    chip->setAccessibleName(text);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    QLabel* label = shortens ? new MiddleElidedLabel(text, chip) : new QLabel(text, chip);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(textColor)));
    // A shortening label takes the spare width of the row; a plain one keeps to its natural size.
    row->addWidget(label, shortens ? 1 : 0);
    auto* button = new QToolButton(chip);
    button->setObjectName(QStringLiteral("chipRemove"));
    button->setAutoRaise(true);
    button->setText(QStringLiteral("\u2715"));
    button->setToolTip(removeHelp);
    // Names the chip's text as well, so that the otherwise identical remove buttons of a row can
    // be told apart.
    button->setAccessibleName(removeHelp + QStringLiteral(": ") + text);
    button->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(kSecondary)));
    QObject::connect(button, &QToolButton::clicked, chip, [remove] { remove(); });
    row->addWidget(button);
    return chip;
}

bool isReturnKey(QEvent* event)
{
    // The type is tested first because the cast below is valid only for key events. Key releases
    // do not count, so one press is reported once.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt reports the main key as Key_Return and the keypad one as Key_Enter.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QLabel* makeAndBadge(QWidget* parent)
{
    auto* badge = new QLabel(QStringLiteral("and"), parent);
    badge->setObjectName(QStringLiteral("andBadge"));
    QFont font = badge->font();
    font.setPointSize(std::max(6, font.pointSize() - 2));
    font.setWeight(QFont::DemiBold);
    badge->setFont(font);
    badge->setStyleSheet(QStringLiteral("QLabel#andBadge { color: %1; background: %2; border-radius: 5px; "
                                        "padding: 3px 6px; }")
                             .arg(rgb(kBlue), rgba(kBlue, 0.12)));
    return badge;
}

// Replaces the row's whole content: {"a", "b", "c"} gives three chips with two badges between them
// and a stretch at the end, and an empty list leaves just the stretch. The row must already have a
// QHBoxLayout, which the cast at the end relies on.
void fillAndChipRow(QWidget& chipRow, const std::vector<std::string>& labels, const QColor& color,
                    const QString& removeHelp, QObject& owner, std::function<void(const std::string&)> remove)
{
    QLayout* row = chipRow.layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QPointer<QObject> alive(&owner);
    for (size_t index = 0; index < labels.size(); ++index) {
        if (index > 0)
            row->addWidget(makeAndBadge(&chipRow));
        // A copy, because the callback outlives this call and the caller's list may change. Going
        // by text rather than position keeps a queued removal aimed at the right label after other
        // labels have gone.
        const std::string label = labels[index];
        row->addWidget(makeChip(QString::fromStdString(label), color, color, removeHelp,
                                [alive, label, remove] {
                                    // Queued on the owner and checked against it again on
                                    // delivery, so `remove` does not run for an owner that has
                                    // been destroyed.
                                    QMetaObject::invokeMethod(alive, [alive, label, remove] {
                                        if (alive)
                                            remove(label);
                                    }, Qt::QueuedConnection);
                                },
                                &chipRow));
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

}  // namespace ovelmere::sheet
