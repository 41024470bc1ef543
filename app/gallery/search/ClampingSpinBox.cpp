#include "app/gallery/search/ClampingSpinBox.h"

#include <algorithm>

#include <QRegularExpression>

namespace ovelmere {

ClampingSpinBox::ClampingSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State ClampingSpinBox::validate(QString& text, int& position) const
{
    const QValidator::State plain = QSpinBox::validate(text, position);
    if (plain != QValidator::Invalid)
        return plain;
    static const QRegularExpression whole(QStringLiteral("^[-+]?\\d*$"));
    return whole.match(text.trimmed()).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void ClampingSpinBox::fixup(QString& text) const
{
    bool ok = false;
    const qlonglong typed = text.trimmed().toLongLong(&ok);
    if (!ok)
        return QSpinBox::fixup(text);
    text = QString::number(std::clamp<qlonglong>(typed, minimum(), maximum()));
}

}  // namespace ovelmere
