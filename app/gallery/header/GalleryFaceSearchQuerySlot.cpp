#include "app/gallery/header/GalleryFaceSearchQuerySlot.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/gallery/search/GallerySearchModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

GalleryFaceSearchQuerySlot::GalleryFaceSearchQuerySlot(GallerySearchModel& model, double textScale, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAccessibleName(QStringLiteral("Face search query"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_caption = new QLabel(QStringLiteral("Query:"), this);
    m_caption->setStyleSheet(QStringLiteral("color: #4cd964;"));
    m_summary = new QPushButton(this);
    m_summary->setFlat(true);
    m_summary->setCursor(Qt::PointingHandCursor);
    m_summary->setToolTip(QStringLiteral("Edit this query in the Query dialog"));
    m_summary->setStyleSheet(QStringLiteral("QPushButton { color: #4aa3ff; text-align: left; border: none; }"
                                            "QPushButton:hover { color: rgb(140, 204, 255); text-decoration: underline; }"));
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
    refresh();
}

void GalleryFaceSearchQuerySlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void GalleryFaceSearchQuerySlot::refresh()
{
    setVisible(!m_model.segments().empty());
    const QString summary = m_model.summary();
    // One line, cut at the end.
    const int room = std::max(80, width() - m_caption->sizeHint().width() - m_clear->sizeHint().width() - 24);
    m_summary->setText(m_summary->fontMetrics().elidedText(summary, Qt::ElideRight, room));
    m_summary->setAccessibleName(QStringLiteral("Query: ") + summary);
}

}  // namespace ovelmere
