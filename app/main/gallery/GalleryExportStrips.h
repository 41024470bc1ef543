#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QObject>
#include <QUuid>

#include "app/export/CopySelectionResolver.h"
#include "app/gallery/panes/GalleryExportEndStates.h"
#include "app/gallery/panes/GalleryJobStripChooser.h"
#include "app/gallery/panes/GalleryJobStripRule.h"
#include "app/gallery/panes/GalleryResultLines.h"

class QLabel;
class QPushButton;
class QWidget;

namespace ovelmere {

class CopyCloudGate;
class CopyService;
class GalleryBottomStrips;
class GalleryLongJobStrip;
class ResizedExportService;
class ZipExportService;

// The gallery's strips of the copy, ZIP and resized-export services: "Preparing copy…", the
// progress of each run with its Cancel, and the result line a finished run leaves (for 2.5 s when
// it went well), with the button at the row's end that dismisses every end state. The job-strip row asks it what runs and tells it which strip it chose. Main thread.
class GalleryExportStrips : public QObject {
    Q_OBJECT
public:
    GalleryExportStrips(GalleryBottomStrips& strips, CopyService& copy, ZipExportService& zip,
                        ResizedExportService& resized, double textScale, QObject* parent = nullptr);

    // Adds what the export services are doing to what the row reads.
    void fill(GalleryJobActivity& activity, GalleryJobStripInputs& inputs) const;
    // Shows the gate's downloads of online-only files a copy needs first, with their Cancel.
    void followCopyDownloads(CopyCloudGate& gate);
    // Shows the chosen strip if it is one of these, and hides the others; the end states' dismiss
    // button follows a result line shown while `activity` holds no running job.
    void show(GalleryJobStrip shown, const GalleryJobActivity& activity);
    // A "JPEG only" copy left out RAW-only photos; the count joins its result line.
    void noteSkippedRawOnly(const std::string& destination, int64_t count);
    // The same for a "JPEG only" ZIP written to `archive`.
    void noteZipSkippedRawOnly(const std::string& archive, int64_t count);

    const GalleryExportEndStates& endStates() const { return *m_endStates; }
    // The text a result line shows now (tests read it).
    QString resultText(GalleryJobStrip strip) const;

signals:
    void changed();

private:
    // Each service's last result as the end states see it: they hear of every change of its
    // identity, to another result or to none, once.
    void followCopyResult();
    void followZipResult();
    void followResizedResult();

    CopyService& m_copy;
    ZipExportService& m_zip;
    ResizedExportService& m_resized;
    GalleryExportEndStates* m_endStates = nullptr;
    CopySelectionResolver::SkipNoteQueue m_skipNotes{};
    CopyCloudGate* m_copyGate = nullptr;
    GalleryLongJobStrip* m_downloading = nullptr;
    GalleryLongJobStrip* m_preparing = nullptr;
    GalleryLongJobStrip* m_copying = nullptr;
    GalleryLongJobStrip* m_zipping = nullptr;
    GalleryLongJobStrip* m_exporting = nullptr;
    QWidget* m_resultLine = nullptr;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultText = nullptr;
    QPushButton* m_dismiss = nullptr;
    std::optional<CopyResultCounts> m_copyResult{};
    std::optional<ZipResultCounts> m_zipResult{};
    std::optional<ResizedExportResultCounts> m_resizedResult{};
    std::optional<QUuid> m_copyResultID{};
    std::optional<QUuid> m_zipResultID{};
    std::optional<QUuid> m_resizedResultID{};
};

}  // namespace ovelmere
