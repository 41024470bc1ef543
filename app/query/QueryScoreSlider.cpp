/*
 * Keeps a score text, a slider position and a painted number in step. Text handed in through
 * setText is stored as given and moves the slider without a signal, while a move of the slider
 * replaces the stored text with a whole number and emits it. Both paths end in showScore, which
 * caches the string that the measuring and painting code read, so a change of m_text without that
 * call leaves the old score on screen.
 */
#include "app/query/QueryScoreSlider.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>

#include "app/infrastructure/widgets/TypedText.h"
#include "app/launch/BeveledSizeSlider.h"

namespace ovelmere {

namespace {

int digitCellWidth(const QFontMetrics& metrics)
{
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

int characterWidth(QChar character, const QFontMetrics& metrics, int digitCell)
{
    return character.isDigit() ? digitCell : metrics.horizontalAdvance(character);
}

// The whole text as a C-locale number. The reader would skip white space at the ends, line
// breaks too, so text that still has some there is no number.
std::optional<double> readNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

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
    // The cap holds the slider at 225 pixels from scale 1.25 upward, while the spacer below keeps
    // growing: at scale 1.5 it is 51 wide.
    m_slider->setFixedWidth(static_cast<int>(std::lround(180 * std::min(textScale, 1.25))));
    m_slider->setToolTip(help);
    m_slider->setAccessibleName(QStringLiteral("Score"));
    m_slider->setValueText([](double value) { return formatScore(value); });
    m_shown = new QSpacerItem(static_cast<int>(std::lround(34 * textScale)), 0, QSizePolicy::Fixed,
                              QSizePolicy::Minimum);
    row->addWidget(m_slider);
    row->addItem(m_shown);
    connect(m_slider, &BeveledSizeSlider::valueChanged, this, [this](double value) {
        const QString text = formatScore(value);
        // Stops here when the new position rounds to the text already held, so scoreChosen is
        // emitted only when the text differs.
        if (text == m_text)
            return;
        m_text = text;
        showScore();
        emit scoreChosen(text);
    });
    // Must come after the slider and the spacer exist, since setText uses both. Empty text is no
    // number, so the slider starts at the fallback.
    setText(QString());
}

void QueryScoreSlider::setText(const QString& text)
{
    m_text = text;
    // Without the blocker, valueChanged could run the handler above, which would overwrite a text
    // such as "62.5" with a whole number and emit scoreChosen.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(parseScore(text, m_fallback));
    showScore();
}

void QueryScoreSlider::showScore()
{
    m_shownText = displayedScore();
    update(shownScoreRect());
}

QRect QueryScoreSlider::shownScoreRect() const
{
    return m_shown->geometry();
}

int QueryScoreSlider::shownScoreTextWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    const int cell = digitCellWidth(metrics);
    int width = 0;
    for (const QChar character : m_shownText)
        width += characterWidth(character, metrics, cell);
    return width;
}

void QueryScoreSlider::paintEvent(QPaintEvent*)
{
    // Right-aligned in its frame, one character after another, each digit centred in its cell.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const int cell = digitCellWidth(metrics);
    const QRect frame = shownScoreRect();
    painter.setClipRect(frame);
    // QRect::right() is left + width - 1, hence the added 1. A frame at 190 with width 34 ends at
    // 224, so text 24 wide starts at 200. Text wider than the frame starts to the left of it and
    // loses its first characters to the clip.
    int x = frame.right() + 1 - shownScoreTextWidth();
    for (const QChar character : m_shownText) {
        const int width = characterWidth(character, metrics, cell);
        painter.drawText(QRect(x, frame.top(), width, frame.height()), Qt::AlignCenter, QString(character));
        x += width;
    }
}

QString QueryScoreSlider::displayedScore() const
{
    return displayedScore(m_text, m_fallback);
}

double QueryScoreSlider::parseScore(const QString& text, double fallback)
{
    const std::optional<double> value = readNumber(trimmedOfBlanks(text));
    if (!value || !std::isfinite(*value))
        return fallback;
    return std::clamp(*value, 0.0, 100.0);
}

QString QueryScoreSlider::formatScore(double position)
{
    if (!std::isfinite(position))
        return QStringLiteral("0");
    // Clamping comes before the cast because converting a double beyond the range of int is
    // undefined.
    return QString::number(static_cast<int>(std::clamp(std::round(position), 0.0, 100.0)));
}

QString QueryScoreSlider::displayedScore(const QString& text, double fallback)
{
    const QString trimmed = trimmedOfBlanks(text);
    const std::optional<double> value = readNumber(trimmed);
    // A number in range is shown as typed, so " 62.5 " gives "62.5". With a fallback of 70, "140"
    // gives "100" and "abc" gives "70".
    if (value && std::isfinite(*value) && *value >= 0 && *value <= 100)
        return trimmed;
    return formatScore(parseScore(text, fallback));
}

}  // namespace ovelmere
