#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "app/gallery/panes/GalleryResultLines.h"

namespace ovelmere {

// What the gallery reads of a copy, ZIP or resized-export run's last result.
struct GalleryExportResult {
    std::string id{};              // the result's identity
    bool completed = true;         // false when cancelled
    int64_t doneCount = 0;         // copied, zipped or exported
    bool hasFailures = false;
    std::string destination{};     // the copy's folder, the ZIP file, the resized export's root
    bool finalizeFailed = false;   // ZIP only
};

// The end states the Photos tab shows after a copy, a ZIP export or a resized export started
// from it: a result shows until the next one, and one that went well hides itself after 2.5 s
// (a later result's end state may be hidden early by an earlier timer). A finished ZIP and a
// resized export that wrote photos are revealed in the file manager. Main thread.
class GalleryExportEndStates : public QObject {
    Q_OBJECT
public:
    enum class Kind { copy = 0, zip = 1 };

    struct Services {
        // The RAW-only skip count a JPEG-only run left for its destination; taking it removes it.
        std::function<int64_t(Kind, const std::string& destinationPath)> takeSkippedRawOnly{};
        std::function<void(const std::string& path)> reveal{};
    };

    explicit GalleryExportEndStates(Services services, QObject* parent = nullptr);

    void copyResultDidChange(const std::optional<GalleryExportResult>& result);
    void zipResultDidChange(const std::optional<GalleryExportResult>& result);
    void resizedResultDidChange(const std::optional<GalleryExportResult>& result);
    // The job row's dismiss button: hides the copy, ZIP and resized-export end states at once.
    void dismissEndStates();

    bool copyEndStateVisible() const { return m_copyVisible; }
    bool zipEndStateVisible() const { return m_zipVisible; }
    bool resizedEndStateVisible() const { return m_resizedVisible; }
    const std::optional<SkippedRawOnlyNote>& copySkippedRawOnly() const { return m_copySkipped; }
    const std::optional<SkippedRawOnlyNote>& zipSkippedRawOnly() const { return m_zipSkipped; }

    static constexpr int autoHideMilliseconds = 2500;

signals:
    void changed();

private:
    void hideLater(bool GalleryExportEndStates::*flag);
    SkippedRawOnlyNote noteFor(Kind kind, const GalleryExportResult& result) const;

    Services m_services;
    bool m_copyVisible = false;
    bool m_zipVisible = false;
    bool m_resizedVisible = false;
    std::optional<SkippedRawOnlyNote> m_copySkipped{};
    std::optional<SkippedRawOnlyNote> m_zipSkipped{};
};

}  // namespace ovelmere
