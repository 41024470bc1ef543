#include "app/query/QueryCountPicker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace ovelmere {

QueryCountPicker::QueryCountPicker(const QString& help, QWidget* parent)
    : QComboBox(parent)
{
    setToolTip(help);
    setAccessibleName(QStringLiteral("Count"));
    setFixedWidth(76);
    connect(this, &QComboBox::activated, this, [this](int index) { emit countChosen(itemText(index)); });
}

void QueryCountPicker::setCount(const QString& text, const std::vector<double>& recorded)
{
    const int64_t current = parseCount(text);
    clear();
    for (const int64_t n : countOptions(recorded, current))
        addItem(QString::number(n));
    setCurrentIndex(static_cast<int>(current));
}

int64_t QueryCountPicker::parseCount(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const qsizetype from = (trimmed[0] == QLatin1Char('+') || trimmed[0] == QLatin1Char('-')) ? 1 : 0;
    if (from == trimmed.size())
        return 0;
    for (qsizetype i = from; i < trimmed.size(); ++i)
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < 0)
        return 0;
    return std::min<qlonglong>(value, 10000);
}

std::vector<int64_t> QueryCountPicker::countOptions(const std::vector<double>& recorded, int64_t current)
{
    int64_t upper = std::max<int64_t>(10, current);
    for (const double value : recorded) {
        if (!std::isfinite(value))
            continue;
        const double rounded = std::round(value);
        if (rounded < -9.2e18 || rounded > 9.2e18)
            continue;
        upper = std::max(upper, static_cast<int64_t>(rounded));
    }
    upper = std::min<int64_t>(upper, 10000);
    std::vector<int64_t> options;
    for (int64_t n = 0; n <= upper; ++n)
        options.push_back(n);
    return options;
}

QueryScoreSlider::QueryScoreSlider(double fallback, const QString& help, QWidget* parent)
    : QWidget(parent)
    , m_fallback(fallback)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(0, 100);
    m_slider->setFixedWidth(180);
    m_slider->setToolTip(help);
    m_slider->setAccessibleName(QStringLiteral("Score"));
    m_shown = new QLabel;
    m_shown->setFixedWidth(34);
    m_shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_slider);
    row->addWidget(m_shown);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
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
    m_slider->setValue(static_cast<int>(std::lround(parseScore(text, m_fallback))));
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
