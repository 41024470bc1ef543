#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace ovelmere::testing {

struct FixtureAsset {
    int64_t pk = 0;
    std::optional<std::string> uuid{};  // "UUID-<pk>" when not given
    std::string directory = "0";
    std::string fileName;
    std::optional<int64_t> kind = 0;
    std::optional<int64_t> favorite = 0;
    std::optional<double> created = 700000000.0;
    std::optional<double> latitude = -180.0;
    std::optional<double> longitude = -180.0;
    std::optional<int64_t> width = 4032;
    std::optional<int64_t> height = 3024;
    std::optional<int64_t> trashed = 0;
    std::optional<int64_t> zoneOffset{};
    std::optional<std::string> title{};
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};
    std::optional<double> aperture{};
    std::optional<int64_t> iso{};
};

// A Photos library package written on the spot: "database/Photos.sqlite" with the tables and
// version-numbered join tables a library holds, and an "originals" folder. The connection stays
// open until close() or destruction.
class PhotosLibraryFixture {
public:
    explicit PhotosLibraryFixture(const std::filesystem::path& parent, bool withJoins = true);
    ~PhotosLibraryFixture();
    PhotosLibraryFixture(const PhotosLibraryFixture&) = delete;
    PhotosLibraryFixture& operator=(const PhotosLibraryFixture&) = delete;

    const std::filesystem::path& library() const { return m_library; }
    std::filesystem::path database() const { return m_library / "database" / "Photos.sqlite"; }
    sqlite3* db() const { return m_db; }

    void exec(const std::string& sql);
    void addAsset(const FixtureAsset& asset);
    void addKeyword(int64_t pk, const std::string& title);
    void linkKeyword(int64_t assetPk, int64_t keywordPk);
    void addAlbum(int64_t pk, std::optional<std::string> title, std::optional<int64_t> parent);
    void addToAlbum(int64_t albumPk, int64_t assetPk);
    // Writes `bytes` to originals/<directory>/<fileName>.
    void writeOriginal(const std::string& directory, const std::string& fileName, const std::string& bytes);
    void close();

private:
    std::filesystem::path m_library;
    sqlite3* m_db = nullptr;
};

}  // namespace ovelmere::testing
