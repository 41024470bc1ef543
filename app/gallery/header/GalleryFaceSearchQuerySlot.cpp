#include "app/gallery/header/GalleryFaceSearchQuerySlot.h"

#include <cmath>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "app/gallery/search/GallerySearchModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

// Readable on the query bar's grey (81, 81, 81), each above 4.5:1.
const QString kCaptionStyle = QStringLiteral("color: #69df7e;");
const QString kSummaryStyle =
    QStringLiteral("QPushButton { color: #9cccff; text-align: left; border: none; }"
                   "QPushButton:hover { color: rgb(140, 204, 255); text-decoration: underline; }");

}  // namespace

GalleryFaceSearchQuerySlot::GalleryFaceSearchQuerySlot(GallerySearchModel& model, double textScale, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAccessibleName(QStringLiteral("Face search query"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_caption = new QLabel(QStringLiteral("Query:"), this);
    m_caption->setStyleSheet(kCaptionStyle);
    m_summary = new FittedHeaderLink;
    m_summary->setParent(this);
    m_summary->setFlat(true);
    m_summary->setCursor(Qt::PointingHandCursor);
    m_summary->setToolTip(QStringLiteral("Edit this query in the Query dialog"));
    m_summary->setStyleSheet(kSummaryStyle);
    m_clear = new QToolButton(this);
    m_clear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear the query and keep the face search"));
    m_clear->setAccessibleName(QStringLiteral("Clear the query and keep the face search"));
    row->addWidget(m_caption);
    row->addWidget(m_summary, 1);
    row->addWidget(m_clear);

    setTextScale(textScale);

    connect(m_summary, &QPushButton::clicked, this, &GalleryFaceSearchQuerySlot::openQueryRequested);
    // The tab follows every change of the model: it refines the face search again and loads page 1.
    connect(m_clear, &QToolButton::clicked, &m_model, &GallerySearchModel::clear);
    connect(&m_model, &GallerySearchModel::segmentsChanged, this, &GalleryFaceSearchQuerySlot::refresh);
    connect(&m_model, &GallerySearchModel::connectorsChanged, this, &GalleryFaceSearchQuerySlot::refresh);
    refresh();
}

void GalleryFaceSearchQuerySlot::setTextScale(double textScale)
{
    QFont caption = scaledFont(TextStyle::body, textScale);
    caption.setBold(true);
    m_caption->setFont(caption);
    m_summary->setFont(scaledFont(TextStyle::body, textScale));
    m_summary->setLeastTextWidth(static_cast<int>(std::lround(80 * textScale)));
    refresh();
}

void GalleryFaceSearchQuerySlot::refresh()
{
    setVisible(!m_model.segments().empty());
    const QString summary = m_model.summary();
    m_summary->setText(summary);  // whole: the link fits it to its width as it draws
    m_summary->setAccessibleName(QStringLiteral("Query: ") + summary);
}

}  // namespace ovelmere
