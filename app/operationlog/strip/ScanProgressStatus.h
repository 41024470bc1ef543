#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;

namespace ovelmere {

class StripPauseButton;

// The carry-on line, the verb with its counts, and the time left.
std::string scanProgressText(const FolderScanState& scan, const FileImportCarryOnState& carryOn, bool cardImportCataloging);
double scanProgressFraction(const FolderScanState& scan);

// The status-strip item of a running scan or cataloguing, with Pause unless it is the
// cataloguing step of a card import. Main thread.
class ScanProgressStatus : public QWidget {
    Q_OBJECT
public:
    ScanProgressStatus(double textScale, bool cardImportCataloging, std::function<void()> onPause,
                       QWidget* parent = nullptr);

    void setState(const FolderScanState& scan, const FileImportCarryOnState& carryOn);
    // A card import's cataloguing step begins or ends: the text says "Cataloging…" and Pause
    // is hidden meanwhile. Takes effect at the next `setState`.
    void setCardImportCataloging(bool cataloging);
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    // None when made for a card import's cataloguing; hidden while one catalogues.
    StripPauseButton* pauseButton() const { return m_pause; }

private:
    bool m_cardImportCataloging;
    std::function<void()> m_onPause;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    StripPauseButton* m_pause = nullptr;
};

}  // namespace ovelmere
