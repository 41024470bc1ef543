#pragma once

#include <cstdint>
#include <optional>

#include <QFrame>
#include <QString>

class QPushButton;

namespace ovelmere {

class EstimatedProgressStatus;

// The download overlay of the detail panel, the floating viewer and the floating editor, centred
// over the picture on a black rounded plate: while an online-only original downloads, its pill (an
// estimated bar over "Downloading 5 MB…") with Cancel; while an original already on disk is read,
// the loading pill alone. A new download or file starts a fresh estimate. Main thread.
class SinglePhotoDownloadOverlay : public QFrame {
    Q_OBJECT
public:
    explicit SinglePhotoDownloadOverlay(double textScale, QWidget* parent = nullptr);

    // `identity` names the download (its record or file); `cancellable` false disables Cancel.
    void showDownload(const QString& identity, std::optional<int64_t> byteCount, bool cancellable = true);
    void showLoading(const QString& filePath, std::optional<int64_t> byteCount);
    QString labelText() const;
    QPushButton* cancelButton() const { return m_cancel; }
    // The user's text size changed: the pill's texts follow it.
    void setTextScale(double textScale);

signals:
    void cancelClicked();

private:
    void present(const QString& identity, const QString& label, double estimatedSeconds);

    EstimatedProgressStatus* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_identity;
};

}  // namespace ovelmere
