#pragma once

#include <cstdint>

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace ovelmere {

class BrowseCloudThumbnailGate;

// "Downloading… 1 of 3 (3 MB of 12 MB)"; the bytes are left out when the total is unknown.
QString browseCloudDownloadText(int64_t processed, int64_t total, int64_t bytesDone, int64_t bytesTotal);

// The strip of the browse tab's cloud downloads: a bar, its text and Cancel, shown while the
// gate downloads. Main thread.
class BrowseCloudDownloadStrip : public QWidget {
    Q_OBJECT
public:
    // `textScale`: the user's text size, which the bar's width and the text follow.
    BrowseCloudDownloadStrip(BrowseCloudThumbnailGate& gate, QWidget* parent = nullptr, double textScale = 1.0);

    QString text() const;

private:
    void refresh();

    BrowseCloudThumbnailGate& m_gate;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
};

}  // namespace ovelmere
