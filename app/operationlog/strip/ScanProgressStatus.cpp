/*
 * Turns the counts of a running scan into a line of text and a bar fraction and shows them beside
 * an optional Pause button. setState recomputes both from the states it is given, together with
 * m_cardImportCataloging, the one piece of progress context kept between calls. The button is
 * created just when the widget is not made for a card import, so the methods that touch it test
 * m_pause first.
 */
#include "app/operationlog/strip/ScanProgressStatus.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/scan/service/ScanThroughput.h"

namespace ovelmere {

std::string scanProgressText(const FolderScanState& scan, const FileImportCarryOnState& carryOn, bool cardImportCataloging)
{
    // Negative counts read as 0 and the done count stops at the total, so 130 processed of 120
    // shows as 120 of 120.
    const int64_t total = std::max<int64_t>(0, scan.totalFiles);
    const int64_t done = std::min(total, std::max<int64_t>(0, scan.processedFiles));
    std::string text;
    // The carry-on sentence ends in a line break and so stands above the counts in the same label.
    // A card import's cataloguing leaves it out.
    if (!cardImportCataloging && carryOn.passInFlight)
        text = carryOn.passIsFromEarlierOpening
                 ? "This File Import was not finished when Ovelmere was last closed. It is carrying on by itself.\n"
                 : "File Import is carrying on by itself.\n";
    text += cardImportCataloging ? "Cataloging…" : "Scanning…";
    text += " " + formattedCount(done) + " of " + formattedCount(total);
    if (scan.estimatedSecondsRemaining)
        text += " · " + remainingTimeText(*scan.estimatedSecondsRemaining, false) + " left";
    return text;
}

double scanProgressFraction(const FolderScanState& scan)
{
    if (scan.totalFiles < 1)
        return 0;
    // The total is at least 1 here, so the division is defined: 30 of 120 gives 0.25, 130 of 120
    // gives 1 and -5 gives 0.
    const int64_t done = std::min(scan.totalFiles, std::max<int64_t>(0, scan.processedFiles));
    return double(done) / double(scan.totalFiles);
}

ScanProgressStatus::ScanProgressStatus(double textScale, bool cardImportCataloging, std::function<void()> onPause,
                                       QWidget* parent)
    : QWidget(parent)
    , m_cardImportCataloging(cardImportCataloging)
    , m_onPause(std::move(onPause))
{
    setAccessibleName(cardImportCataloging ? QStringLiteral("Cataloging") : QStringLiteral("Scanning"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setAccessibleName(QStringLiteral("Scan progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_text->setWordWrap(true);
    layout->addWidget(m_bar);
    layout->addWidget(m_text, 1);
    if (!cardImportCataloging) {
        m_pause = new StripPauseButton(
            QStringLiteral("Pause"), QStringLiteral("Pause cataloging"),
            QStringLiteral("Stops after in-flight files finish. Everything cataloged so far is kept, and the rest stays "
                           "pending."),
            QStringLiteral("Pause cataloging. Photos already added are kept, and the rest stays pending — the folder "
                           "will still show its remaining count."),
            textScale, this);
        layout->addWidget(m_pause);
        connect(m_pause, &QPushButton::clicked, this, [this] {
            if (m_onPause)
                m_onPause();
        });
    }
}

void ScanProgressStatus::setCardImportCataloging(bool cataloging)
{
    m_cardImportCataloging = cataloging;
    setAccessibleName(cataloging ? QStringLiteral("Cataloging") : QStringLiteral("Scanning"));
    // A widget made for a card import has no button, so ending the cataloguing step does not bring
    // one up.
    if (m_pause)
        m_pause->setVisible(!cataloging);
}

void ScanProgressStatus::setTextScale(double textScale)
{
    // The sizes are scaled from the base values 12 and 180 again, as in the constructor, so
    // repeated changes do not add up.
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
    if (m_pause)
        m_pause->setTextScale(textScale);
}

void ScanProgressStatus::setState(const FolderScanState& scan, const FileImportCarryOnState& carryOn)
{
    const QString text = QString::fromStdString(scanProgressText(scan, carryOn, m_cardImportCataloging));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    setProgressFraction(*m_bar, scanProgressFraction(scan));
}

}  // namespace ovelmere
