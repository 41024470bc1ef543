#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QImage>

#include "app/gallery/grid/GalleryTileSourceResult.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The records of the page the grid shows, their thumbnails and which of them are selected.
// Replacing the records resets the model (the grid reloads); selection and thumbnail changes
// only mark the rows they touch as changed, so tiles repaint without a reload. Main thread.
class GalleryGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { selectedRole = Qt::UserRole + 1, filePathRole, appearanceRole, materializingRole };

    explicit GalleryGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display and accessible text: the file name; decoration: the thumbnail, when one is shown.
    QVariant data(const QModelIndex& index, int role) const override;

    // Keeps the thumbnails of paths that stay on the page; drops the others.
    void setRecords(std::vector<coreapi::ImageRecord> records);
    const std::vector<coreapi::ImageRecord>& records() const { return m_records; }
    const coreapi::ImageRecord* recordAt(int row) const;

    void setSelection(const std::set<std::string>& paths);
    bool isSelected(int row) const;

    // Photos in the similar-photo stack each record stands for, by image id; 0 or 1 is no stack.
    void setStackCounts(std::unordered_map<int64_t, uint32_t> counts);
    uint32_t stackCount(int row) const;

    // Changes the record at `row` in place; the tile repaints without a reload.
    void updateRecord(int row, const std::function<void(coreapi::ImageRecord&)>& change);

    void setThumbnail(const std::string& path, const QImage& image);
    // Forgets the shown thumbnail of `path`, so the tile waits for a new one.
    void dropThumbnail(const std::string& path);
    QImage thumbnail(int row) const;

    // What a tile's source work found: a new image replaces the shown one; the placeholder and
    // the cloud badge follow `galleryTileAppearance`. A tile left without an image because no
    // thumbnail could be saved says why in its tool tip and accessible description.
    void applySourceResult(const std::string& path, const GalleryTileSourceResult& result, bool imageShown);
    GalleryTileAppearance appearance(int row) const;

    // Whether the tile shows rotate buttons (every file but a video); known from the records.
    bool showsRotateButtons(int row) const;

    // Photos whose originals are being downloaded: their rotate buttons are disabled.
    void setMaterializingPaths(const std::set<std::string>& paths);
    bool isMaterializing(int row) const;

    // Puts an updated record (same path) in place of the shown one, keeping its thumbnail.
    void replaceRecord(const coreapi::ImageRecord& record);

private:
    void markChanged(int row, int role);

    std::vector<coreapi::ImageRecord> m_records{};
    std::vector<bool> m_rotatable{};
    std::unordered_map<std::string, QImage> m_thumbnails{};
    std::unordered_map<std::string, GalleryTileAppearance> m_appearances{};
    std::unordered_map<std::string, QString> m_unsavedReasons{};
    std::set<std::string> m_materializing{};
    std::set<std::string> m_selection{};
    std::unordered_map<int64_t, uint32_t> m_stackCounts{};
};

}  // namespace ovelmere
