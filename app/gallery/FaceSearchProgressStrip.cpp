#include "app/gallery/FaceSearchProgressStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "app/gallery/FaceRecognitionSearchProgress.h"

namespace ovelmere {

FaceSearchProgressStrip::FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, QWidget* parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_label(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("faceSearchProgressStrip"));
    setAccessibleName(QStringLiteral("Face search progress"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(220);
    m_bar->setAccessibleName(QStringLiteral("Face search progress"));
    m_stop->setAccessibleName(QStringLiteral("Stop face search"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(m_label, 1);
    row->addWidget(m_bar);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, &m_progress, &FaceRecognitionSearchProgress::requestStop);
    connect(&m_progress, &FaceRecognitionSearchProgress::changed, this, &FaceSearchProgressStrip::refresh);
    refresh();
}

void FaceSearchProgressStrip::refresh()
{
    setVisible(m_progress.isSearching());
    if (!m_progress.isSearching())
        return;
    const QLocale locale;
    switch (m_progress.phase()) {
    case FaceRecognitionSearchProgress::Phase::preparing:
        m_label->setText(QStringLiteral("Preparing the face search…"));
        m_bar->setRange(0, 0);
        break;
    case FaceRecognitionSearchProgress::Phase::comparing:
        m_label->setText(QStringLiteral("Comparing faces: %1 of %2")
                             .arg(locale.toString(static_cast<qlonglong>(m_progress.compared())),
                                  locale.toString(static_cast<qlonglong>(m_progress.total()))));
        m_bar->setRange(0, static_cast<int>(std::max<int64_t>(m_progress.total(), 1)));
        m_bar->setValue(static_cast<int>(m_progress.compared()));
        break;
    case FaceRecognitionSearchProgress::Phase::finishing:
    case FaceRecognitionSearchProgress::Phase::complete:
        m_label->setText(QStringLiteral("Showing the face search…"));
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
        break;
    }
    m_label->setAccessibleName(m_label->text());
    m_stop->setEnabled(!m_progress.stopRequested() &&
                       m_progress.phase() != FaceRecognitionSearchProgress::Phase::complete);
}

}  // namespace ovelmere
