#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/export/ResizedExportSpec.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace ovelmere {

namespace platform {
class Preferences;
}

// "Copy Resized — Custom": size, format, quality, colour and metadata of a resized or converted
// export, every choice kept in the seven "resizedCustom" preferences. Export hands one ResizedExportSpec to
// the opener, which asks for the folder and starts the export. Writes no files. Main thread.
class ResizedCustomExportSheet : public QDialog {
    Q_OBJECT
public:
    // The stored choices; defaults where a key was never written.
    struct Choices {
        bool useOriginalSize = false;
        int64_t storedLongEdge = 2000;
        std::string formatRaw = "jpeg";
        int64_t quality = 100;
        bool convertToSRGB = true;
        bool stripGPS = false;
        bool stripAllMetadata = false;
        static Choices read(const platform::Preferences& preferences);
    };

    ResizedCustomExportSheet(std::vector<coreapi::ImageRecord> records, platform::Preferences& preferences,
                             std::function<void(const ResizedExportSpec&)> onExport, QWidget* parent = nullptr);

    static bool allSelectedAreRAW(const std::vector<coreapi::ImageRecord>& records);
    static ResizedExportFormat effectiveFormat(const std::string& formatRaw, bool allRaw);
    // 16…30000 after trimming; none otherwise.
    static std::optional<int64_t> parsedLongEdge(const QString& text);
    static ResizedExportSpec exportSpec(const Choices& choices, ResizedExportFormat format,
                                        std::optional<int64_t> parsedEdge);
    // INT64_MAX when no estimate can be given.
    static int64_t estimatedOutputBytes(const std::vector<coreapi::ImageRecord>& records, const Choices& choices,
                                        ResizedExportFormat format, std::optional<int64_t> parsedEdge);
    static QString summaryLine(size_t count, int64_t estimate);

private:
    void refresh();
    void exportNow();

    std::vector<coreapi::ImageRecord> m_records;
    platform::Preferences& m_preferences;
    std::function<void(const ResizedExportSpec&)> m_onExport;
    bool m_allRaw = false;
    QRadioButton* m_longEdge = nullptr;
    QRadioButton* m_originalSize = nullptr;
    QLineEdit* m_edgeText = nullptr;
    QLabel* m_pixels = nullptr;
    QLabel* m_sizeNote = nullptr;
    QRadioButton* m_jpeg = nullptr;
    QRadioButton* m_tiff = nullptr;
    QRadioButton* m_dng = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QLabel* m_qualityValue = nullptr;
    QLabel* m_formatNote = nullptr;
    QCheckBox* m_srgb = nullptr;
    QCheckBox* m_noGps = nullptr;
    QCheckBox* m_noMetadata = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_export = nullptr;
};

}  // namespace ovelmere
