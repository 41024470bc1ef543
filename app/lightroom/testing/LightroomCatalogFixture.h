#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace ovelmere::testing {

// One Adobe_images row with its file row; unset fields are stored as NULL.
struct FixtureImage {
    int64_t folder = 0;
    std::optional<std::string> baseName = std::string("IMG");
    std::optional<std::string> extension = std::string("JPG");
    std::string fileFormat = "JPG";
    std::optional<int64_t> masterImage{};
    std::optional<std::string> captureTime{};
    std::optional<double> fileWidth{};
    std::optional<double> fileHeight{};
    std::optional<double> rating{};
    std::optional<double> pick{};
    std::optional<std::string> colorLabels{};
    std::optional<double> bitDepth{};
    std::optional<double> modTime{};
    std::optional<double> fileSize{};
    std::optional<std::string> sidecarExtensions{};
    std::optional<std::string> cameraModel{};
    std::optional<std::string> lens{};
    std::optional<double> aperture{};
    std::optional<double> shutterSpeed{};
    std::optional<double> focalLength{};
    std::optional<double> isoSpeedRating{};
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    bool harvestedExif = false;  // adds an AgHarvestedExifMetadata row
};

// Writes a catalog file holding the tables and columns the reader uses, nothing else. Rows go
// in through bound statements. Aborts the test program on any SQLite failure.
class LightroomCatalogFixture {
public:
    explicit LightroomCatalogFixture(const std::filesystem::path& catalog);
    ~LightroomCatalogFixture();
    LightroomCatalogFixture(const LightroomCatalogFixture&) = delete;
    LightroomCatalogFixture& operator=(const LightroomCatalogFixture&) = delete;

    sqlite3* db() const { return m_db; }
    void exec(const std::string& sql);
    // Wraps the rows added until `commit()` in one transaction (large fixtures).
    void begin();
    void commit();

    int64_t addRoot(const std::string& absolutePath);
    int64_t addFolder(int64_t root, const std::string& pathFromRoot);
    int64_t addImage(const FixtureImage& image);
    void addVideoInfo(int64_t image, std::optional<std::string> duration, std::optional<std::string> frameRate,
                      std::optional<int64_t> hasAudio);
    int64_t addKeyword(std::optional<std::string> name, std::optional<int64_t> parent);
    void tagImage(int64_t image, int64_t keyword);
    int64_t addCollection(std::optional<std::string> name, std::optional<int64_t> parent,
                          std::optional<std::string> creationId);
    void addToCollection(int64_t image, int64_t collection);
    void addCollectionContent(int64_t collection, std::optional<std::string> content, const std::string& owningModule);

    // Leaves the rows added from now on in a write-ahead log beside the catalog, as a program
    // that still has the catalog open leaves them: closing does not fold the log back.
    void keepChangesInWriteAheadLog();

private:
    sqlite3* m_db = nullptr;
    int64_t m_nextFileId = 1;
};

}  // namespace ovelmere::testing
