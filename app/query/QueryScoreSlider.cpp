#include "app/query/QueryScoreSlider.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>

#include "app/launch/BeveledSizeSlider.h"

namespace ovelmere {

QueryScoreSlider::QueryScoreSlider(double fallback, const QString& help, double textScale, QWidget* parent)
    : QWidget(parent)
    , m_fallback(fallback)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_slider = new BeveledSizeSlider(0, 100, 1);
    m_slider->setTrackHeight(6);
    m_slider->setKnobDiameter(18);
    m_slider->setFixedWidth(static_cast<int>(std::lround(180 * std::min(textScale, 1.25))));
    m_slider->setToolTip(help);
    m_slider->setAccessibleName(QStringLiteral("Score"));
    m_shown = new QLabel;
    m_shown->setFixedWidth(static_cast<int>(std::lround(34 * textScale)));
    m_shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_slider);
    row->addWidget(m_shown);
    connect(m_slider, &BeveledSizeSlider::valueChanged, this, [this](double value) {
        const QString text = formatScore(value);
        if (text == m_text)
            return;
        m_text = text;
        m_shown->setText(displayedScore());
        m_slider->setAccessibleDescription(text);
        emit scoreChosen(text);
    });
    setText(QString());
}

void QueryScoreSlider::setText(const QString& text)
{
    m_text = text;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(parseScore(text, m_fallback));
    m_shown->setText(displayedScore());
    m_slider->setAccessibleDescription(formatScore(parseScore(text, m_fallback)));
}

QString QueryScoreSlider::displayedScore() const
{
    return displayedScore(m_text, m_fallback);
}

double QueryScoreSlider::parseScore(const QString& text, double fallback)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fallback;
    return std::clamp(value, 0.0, 100.0);
}

QString QueryScoreSlider::formatScore(double position)
{
    if (!std::isfinite(position))
        return QStringLiteral("0");
    return QString::number(static_cast<int>(std::clamp(std::round(position), 0.0, 100.0)));
}

QString QueryScoreSlider::displayedScore(const QString& text, double fallback)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    const double value = trimmed.toDouble(&ok);
    if (ok && std::isfinite(value) && value >= 0 && value <= 100)
        return trimmed;
    return formatScore(parseScore(text, fallback));
}

}  // namespace ovelmere
