#pragma once

#include <cstdint>
#include <optional>

#include <QElapsedTimer>
#include <QMargins>
#include <QString>
#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ovelmere {

// What one long-job strip shows: a bar (a fraction, an estimate still counting, a spinner, or a
// full-width bar with no fraction yet),
// the text and, for all but the imports, a button.
struct LongJobStripContent {
    enum class Bar { fraction, spinner, estimated, busy };
    Bar bar = Bar::fraction;
    double fraction = 0;
    QString text{};
    QString buttonTitle{};  // empty: no button
    QString buttonHelp{};
    bool operator==(const LongJobStripContent&) const = default;
};

LongJobStripContent applePhotosImportStrip(const ApplePhotosImportState& state);
LongJobStripContent lightroomImportStrip(const LightroomImportState& state);
// `currentChunkCount`: the photos of the culling pass's first chunk, 0 before it is known.
QString intelligentCullingStripText(const CullingState& state);
QString similarGroupingComparisonText(const CullingState& state);
LongJobStripContent intelligentCullingStrip(const CullingState& state);
QString faceIndexStripText(const FaceIndexState& state, int64_t embeddedFaces);
LongJobStripContent faceIndexStrip(const FaceIndexState& state, int64_t embeddedFaces);
// The iCloud download before Apple Photos files are used, or the materialize service.
LongJobStripContent materializeStrip(const MaterializeProgress& progress, bool applePhotosDownload);
// The ZIP export or the resized export.
LongJobStripContent exportStrip(const CopyProgressState& progress, bool resized);

// How a strip is drawn; the defaults are the gallery's job-strip row. Widths and spacing are
// points times the text scale; the margins are fixed.
struct LongJobStripLook {
    int barWidth = 180;
    int spacing = 12;
    std::optional<QMargins> margins{};  // none: the style's
    bool spinnerWhenUnknown = true;     // a 24-point spinner, else the whole bar runs without a fraction
    bool borderlessButton = true;
};

// One strip of a job-strip row: a bar (a 24-point spinner where the look asks for one), the text
// and an optional button, both in the scaled callout style. An estimated bar fills over ten
// seconds from the moment it was first shown; otherwise the strip holds no state beyond what it
// was last given. Main thread.
class GalleryLongJobStrip : public QWidget {
    Q_OBJECT
public:
    explicit GalleryLongJobStrip(double textScale = 1.0, QWidget* parent = nullptr, LongJobStripLook look = {});

    void setContent(const LongJobStripContent& content);
    // Follows a new text size: the fonts, the spacing and the bar's width.
    Q_INVOKABLE void setTextScale(double textScale);
    QString text() const;
    QPushButton* button() const { return m_button; }
    QProgressBar* bar() const { return m_bar; }
    const LongJobStripLook& look() const { return m_look; }

signals:
    void buttonClicked();

private:
    void showEstimate();
    int barWidth() const;

    LongJobStripLook m_look;
    double m_textScale = 1.0;
    bool m_spinner = false;
    QElapsedTimer m_estimateClock{};
    QTimer* m_estimateTimer = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
};

}  // namespace ovelmere
