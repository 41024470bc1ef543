/*
 * Builds a row of checkable buttons in one exclusive group and turns the group's toggles into
 * media type choices. The enum value serves as the button id, so reading, setting and reporting
 * the choice are casts between the two. A flag held during a change from code keeps that change
 * from being reported as a choice. The fitting width comes from building a spare control and
 * measuring it.
 */
#include "app/query/QueryHeaderMediaControl.h"

#include <cmath>
#include <map>

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QToolButton>

namespace ovelmere {

namespace {

// The chosen segment stands out by its fill and border, not only by its text.
constexpr char kSegmentStyle[] =
    "QToolButton { color: #E6E6E6; background: #3A3A3A; border: 1px solid #5C5C5C; padding: 3px 10px; }"
    "QToolButton:hover:!checked { background: #474747; }"
    "QToolButton:checked { color: #FFFFFF; background: #2A5FB0; border: 1px solid #8AB8FF; }"
    "QToolButton:focus { border: 1px solid #7CB0FF; }";

constexpr std::pair<const char*, coreapi::MediaType> kSegments[] = {
    {"Both", coreapi::MediaType::both},
    {"Stills", coreapi::MediaType::stillsOnly},
    {"Videos", coreapi::MediaType::videosOnly},
};

}  // namespace

QueryHeaderMediaControl::QueryHeaderMediaControl(double textScale, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(QStringLiteral("Media"));
    setToolTip(QStringLiteral("Show stills only, videos only, or both"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setStyleSheet(QString::fromLatin1(kSegmentStyle));
    m_group->setExclusive(true);
    for (const auto& [title, type] : kSegments) {
        auto* segment = new QToolButton;
        segment->setText(QString::fromUtf8(title));
        segment->setAccessibleName(segment->text());
        segment->setCheckable(true);
        m_group->addButton(segment, static_cast<int>(type));
        row->addWidget(segment);
    }
    // The buttons must be in the group by now, because setTextScale walks the group to set their
    // fonts.
    setTextScale(textScale);
    // Checked before the connection below exists, so the starting choice emits nothing.
    m_group->button(static_cast<int>(coreapi::MediaType::both))->setChecked(true);
    // A click and a screen reader's toggle alike choose the segment.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change toggles two buttons, the old one off and the new one on; only the second is
        // passed on, giving one signal per choice.
        if (checked && !m_settingMediaType)
            emit mediaTypeChosen(static_cast<coreapi::MediaType>(id));
    });
}

void QueryHeaderMediaControl::setTextScale(double textScale)
{
    QFont font = this->font();
    // Counted from 13 and not from the present size, so repeated calls do not compound.
    font.setPointSizeF(13 * textScale);
    font.setWeight(QFont::DemiBold);
    for (QAbstractButton* segment : m_group->buttons())
        segment->setFont(font);
}

coreapi::MediaType QueryHeaderMediaControl::mediaType() const
{
    return static_cast<coreapi::MediaType>(m_group->checkedId());
}

void QueryHeaderMediaControl::setMediaType(coreapi::MediaType mediaType)
{
    // A type with no button leaves the present choice as it is. The group emits within setChecked,
    // so the flag needs to be up only around that call.
    if (QAbstractButton* button = m_group->button(static_cast<int>(mediaType))) {
        m_settingMediaType = true;
        button->setChecked(true);
        m_settingMediaType = false;
    }
}

int QueryHeaderMediaControl::textFittingHeight() const
{
    const QAbstractButton* segment = m_group->buttons().value(0);
    // The 1 px border and the 3 px padding above and below the line.
    return QFontMetrics(segment ? segment->font() : font()).height() + 2 * (1 + 3);
}

double QueryHeaderMediaControl::fittingWidth(double scale)
{
    static std::map<double, double> cache;
    if (const auto found = cache.find(scale); found != cache.end())
        return found->second;
    QueryHeaderMediaControl probe(scale);
    probe.adjustSize();
    const double width = probe.sizeHint().width();
    // A failed measurement is not cached, so the next call at this scale tries again.
    if (!std::isfinite(width) || width <= 0 || width >= 2000)
        return 0;
    const double rounded = std::ceil(width);
    cache.emplace(scale, rounded);
    return rounded;
}

}  // namespace ovelmere
