/*
 * Shows a row with a bar, a text and Cancel that mirrors the counters of a cloud download gate.
 * The gate's change signal drives refresh, which reads the counters afresh, so the strip keeps no
 * counts of its own. Cancel goes straight to the gate and leaves the row as it is until the gate
 * next reports a change. The gate is held by reference and has to outlive the strip's use of it.
 */
#include "app/browse/status/BrowseCloudDownloadStrip.h"

#include <cmath>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

QString browseCloudDownloadText(int64_t processed, int64_t total, int64_t bytesDone, int64_t bytesTotal)
{
    QString text = QStringLiteral("Downloading\u2026 %1 of %2").arg(processed).arg(total);
    // A negative total or the largest int64 stands for an unknown size; a total of zero still gets
    // its byte part.
    if (bytesTotal >= 0 && bytesTotal < std::numeric_limits<int64_t>::max())
        text += QStringLiteral(" (%1 of %2)")
                    .arg(QString::fromStdString(fileByteCountText(bytesDone)),
                         QString::fromStdString(fileByteCountText(bytesTotal)));
    return text;
}

BrowseCloudDownloadStrip::BrowseCloudDownloadStrip(BrowseCloudThumbnailGate& gate, QWidget* parent, double textScale)
    : QWidget(parent)
    , m_gate(gate)
{
    setAccessibleName(QStringLiteral("Cloud downloads"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 0);
    row->setSpacing(10);
    row->addStretch(1);
    m_bar = new QProgressBar(this);
    m_bar->setFixedWidth(static_cast<int>(std::lround(190 * textScale)));
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Cloud download progress"));
    m_text = new QLabel(this);
    m_text->setFont(scaledFont(TextStyle::callout, textScale));
    m_text->setAccessibleName(QStringLiteral("Cloud download status"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(QStringLiteral("Cancel cloud downloads"));
    row->addWidget(m_bar);
    row->addWidget(m_text);
    row->addWidget(cancel);
    row->addStretch(1);
    connect(cancel, &QPushButton::clicked, &m_gate, &CloudPlaceholderDownloads::requestCancel);
    connect(&m_gate, &CloudPlaceholderDownloads::changed, this, &BrowseCloudDownloadStrip::refresh);
    // Takes over the gate's present state, since a download may already be running when the strip
    // is made.
    refresh();
}

QString BrowseCloudDownloadStrip::text() const
{
    return m_text->text();
}

void BrowseCloudDownloadStrip::refresh()
{
    setVisible(m_gate.isDownloading());
    // Counts an empty total as 1, because QProgressBar turns a range of 0 to 0 into a busy
    // indicator.
    const int64_t total = std::max<int64_t>(1, m_gate.totalCount());
    // The bar works in int, so a larger 64-bit total is capped before the cast.
    m_bar->setRange(0, static_cast<int>(std::min<int64_t>(total, std::numeric_limits<int>::max())));
    // QProgressBar ignores a value outside its range, so 5 processed of 3 is set as 3 and fills
    // the bar.
    m_bar->setValue(static_cast<int>(std::min(m_gate.processedCount(), total)));
    // The text takes the counts as reported: with nothing planned it reads "0 of 0" while the bar
    // runs from 0 to 1.
    m_text->setText(browseCloudDownloadText(m_gate.processedCount(), m_gate.totalCount(), m_gate.bytesDone(),
                                            m_gate.bytesTotal()));
}

}  // namespace ovelmere
