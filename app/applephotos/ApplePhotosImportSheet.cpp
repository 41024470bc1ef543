#include "app/applephotos/ApplePhotosImportSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"

namespace ovelmere {

namespace {

using Phase = ApplePhotosImportPhase;

QString number(int64_t value)
{
    return QString::number(value);
}

}  // namespace

ApplePhotosImportSheet::ApplePhotosImportSheet(ApplePhotosImportCoordinator& coordinator, QWidget* parent)
    : QDialog(parent)
    , m_coordinator(&coordinator)
{
    setWindowModality(Qt::WindowModal);
    setAccessibleName(QStringLiteral("Apple Photos import"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);
    m_title = new QLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_phase = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setAccessibleName(QStringLiteral("Import progress"));
    m_counts = new QLabel(this);
    m_result = new QLabel(this);
    m_result->setWordWrap(true);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    for (QWidget* widget : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_phase),
                            static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_counts),
                            static_cast<QWidget*>(m_result)})
        layout->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, &ApplePhotosImportSheet::finish);
    connect(&coordinator, &ApplePhotosImportCoordinator::changed, this, &ApplePhotosImportSheet::refresh);
    refresh();
}

QString ApplePhotosImportSheet::titleText() const
{
    switch (m_coordinator->phase()) {
    case Phase::done:
        return m_coordinator->rolledBackRecords() > 0 ? QStringLiteral("Import Finished with Problems")
                                                      : QStringLiteral("Import Complete");
    case Phase::cancelled: return QStringLiteral("Import Stopped");
    case Phase::failed: return QStringLiteral("Import Failed");
    default:
        return QStringLiteral("Importing \u201c%1\u201d\u2026").arg(QString::fromStdString(m_coordinator->libraryName()));
    }
}

QString ApplePhotosImportSheet::phaseText() const
{
    switch (m_coordinator->phase()) {
    case Phase::preparing: return QStringLiteral("Reading the Photos library\u2026");
    case Phase::importingAssets: return QStringLiteral("Cataloging photos and videos\u2026");
    case Phase::removingSharedAlbumRecords: return QStringLiteral("Removing shared-album records\u2026");
    case Phase::liftingThumbnails: return QStringLiteral("Lifting thumbnails from Apple Photos\u2026");
    case Phase::importingKeywords: return QStringLiteral("Importing keywords\u2026");
    case Phase::importingAlbums: return QStringLiteral("Importing albums\u2026");
    default: return {};
    }
}

QStringList ApplePhotosImportSheet::resultRows() const
{
    const ApplePhotosImportCoordinator& c = *m_coordinator;
    QStringList rows;
    if (const uint64_t rolled = c.rolledBackRecords(); rolled > 0)
        rows << QString::fromStdString(catalogWriteFailureStatusLine(rolled));
    rows << QStringLiteral("%1 added \u00b7 %2 updated").arg(number(c.insertedAssets()), number(c.updatedAssets()));
    rows << QStringLiteral("%1 on this computer \u00b7 %2 in iCloud (placeholders)")
                .arg(number(c.localCount()), number(c.cloudOnlyCount()));
    rows << QStringLiteral("%1 videos").arg(number(c.videoCount()));
    if (c.exclusionNotice())
        rows << QString::fromStdString(c.exclusionNotice()->message);
    const ApplePhotosLiftSummary& lift = c.liftSummary();
    if (lift.lifted + lift.cachedAlready + lift.noDerivative + lift.readFail + lift.onlineOnly + lift.damaged >= 1)
        rows << QStringLiteral("%1 thumbnails lifted from Apple Photos \u00b7 %2 already cached \u00b7 %3 without a "
                               "derivative")
                    .arg(number(lift.lifted), number(lift.cachedAlready), number(lift.noDerivative));
    rows << QStringLiteral("Thumbnails are reused from Apple Photos for the whole library \u2014 including iCloud-only "
                           "photos. A full original downloads only when you ask for it (edit/copy).");
    return rows;
}

void ApplePhotosImportSheet::refresh()
{
    if (!m_coordinator)
        return;
    const Phase phase = m_coordinator->phase();
    const bool busy = isBusy(phase);
    const bool progressShown = busy || phase == Phase::idle;
    m_title->setText(titleText());
    m_phase->setText(phaseText());
    m_phase->setVisible(progressShown);
    m_progress->setVisible(progressShown);
    m_progress->setValue(static_cast<int>(m_coordinator->progressFraction() * 1000));
    m_counts->setVisible(progressShown);
    m_counts->setText(QStringLiteral("%1 of %2").arg(number(m_coordinator->processed()), number(m_coordinator->total())));
    m_result->setVisible(!progressShown);
    if (phase == Phase::done)
        m_result->setText(resultRows().join(QLatin1Char('\n')));
    else if (phase == Phase::cancelled)
        m_result->setText(QStringLiteral("Stopped before this library finished. The photos read so far are in your "
                                         "library; the library starts again from the beginning next time."));
    else if (phase == Phase::failed)
        m_result->setText(QString::fromStdString(m_coordinator->failureMessage()));
    m_result->setStyleSheet(phase == Phase::failed ? QStringLiteral("color: #ff6b6b;") : QString());
    m_done->setEnabled(!busy);
}

void ApplePhotosImportSheet::finish()
{
    if (!m_coordinator || isBusy(m_coordinator->phase()))
        return;
    const bool handOff = m_coordinator->needsThumbnailHandOff();
    m_coordinator->setPhase(Phase::idle);
    if (handOff)
        m_coordinator->handOffImportedImages();
    accept();
}

void ApplePhotosImportSheet::reject()
{
    // Escape and the window's close button: never while the import is busy.
    if (m_coordinator && isBusy(m_coordinator->phase()))
        return;
    finish();
}

}  // namespace ovelmere
