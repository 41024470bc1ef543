#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

enum class ApplePhotosGateChoice { skip, download, cancel };

struct ApplePhotosGateQuestion {
    QString title;
    QString text;
    QStringList buttons;  // in the order shown
};

// The question for `pairCount` originals kept only in iCloud among `selectedCount` photos: the
// many-photos form offers Skip, the one-photo form does not.
ApplePhotosGateQuestion applePhotosGateQuestion(bool batch, int64_t pairCount, int64_t selectedCount);

// Stands in front of the commands that read the chosen photos' files: finds the photos of an Apple
// Photos library whose original is not on disk, asks whether to download them, and says whether
// the command goes on. The originals are fetched one after another; the Photos framework is not
// available on this system, so each fetch fails, unreported, and the command meets the missing
// file itself. Main thread.
class ApplePhotosMaterializeGate : public QObject {
    Q_OBJECT
public:
    // Answers the user's choice; the default is a modal message box.
    using Ask = std::function<ApplePhotosGateChoice(const ApplePhotosGateQuestion&)>;
    // The Apple Photos asset identifier the catalogue keeps for a photo; the default asks the core.
    using ExternalSourceID = std::function<QCoro::Task<std::optional<std::string>>(int64_t imageID)>;
    // Fetches one original to its library path. None can come back on this system, so a run never
    // has originals to build thumbnails for.
    using Materialize = std::function<QCoro::Task<void>(std::string externalSourceID, std::string filePath)>;

    explicit ApplePhotosMaterializeGate(Ask ask = {}, ExternalSourceID lookup = {}, Materialize materialize = {},
                                        QObject* parent = nullptr);

    // True when the command should go on, false when the user cancelled.
    QCoro::Task<bool> ensureOriginals(std::vector<coreapi::ImageRecord> records, bool batch);
    // The paths that are not files (missing, or a folder), in the given order; off the main thread.
    static QCoro::Task<std::vector<std::string>> absentFiles(std::vector<std::string> paths);

    // The current or last download run.
    bool isMaterializing() const { return m_isMaterializing; }
    int64_t processedCount() const { return m_processedCount; }
    int64_t totalCount() const { return m_totalCount; }

private:
    struct Pair {
        coreapi::ImageRecord record;
        std::string externalSourceID;
    };
    QCoro::Task<bool> download(std::vector<Pair> pairs);
    void setState(bool materializing, int64_t processed, int64_t total);

    Ask m_ask;
    ExternalSourceID m_lookup;
    Materialize m_materialize;
    bool m_isMaterializing = false;
    int64_t m_processedCount = 0;
    int64_t m_totalCount = 0;
};

}  // namespace ovelmere
