#include "app/query/QueryHeaderMediaControl.h"

#include <cmath>
#include <map>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace ovelmere {

namespace {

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
    QFont font = this->font();
    font.setPointSizeF(13 * textScale);
    font.setWeight(QFont::DemiBold);
    m_group->setExclusive(true);
    for (const auto& [title, type] : kSegments) {
        auto* segment = new QToolButton;
        segment->setText(QString::fromUtf8(title));
        segment->setAccessibleName(segment->text());
        segment->setCheckable(true);
        segment->setFont(font);
        m_group->addButton(segment, static_cast<int>(type));
        row->addWidget(segment);
    }
    m_group->button(static_cast<int>(coreapi::MediaType::both))->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int id) { emit mediaTypeChosen(static_cast<coreapi::MediaType>(id)); });
}

coreapi::MediaType QueryHeaderMediaControl::mediaType() const
{
    return static_cast<coreapi::MediaType>(m_group->checkedId());
}

void QueryHeaderMediaControl::setMediaType(coreapi::MediaType mediaType)
{
    if (QAbstractButton* button = m_group->button(static_cast<int>(mediaType)))
        button->setChecked(true);
}

double QueryHeaderMediaControl::fittingWidth(double scale)
{
    static std::map<double, double> cache;
    if (const auto found = cache.find(scale); found != cache.end())
        return found->second;
    QueryHeaderMediaControl probe(scale);
    probe.adjustSize();
    const double width = probe.sizeHint().width();
    if (!std::isfinite(width) || width <= 0 || width >= 2000)
        return 0;
    const double rounded = std::ceil(width);
    cache.emplace(scale, rounded);
    return rounded;
}

}  // namespace ovelmere
