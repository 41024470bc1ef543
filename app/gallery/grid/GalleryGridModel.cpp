/*
 * Holds the page's records and, beside them, what each tile shows. Thumbnails, appearances,
 * unsaved reasons, the selection and the materializing set are keyed by file path, stack counts by
 * record id, so they do not depend on row order. setRecords swaps the rows inside a model reset;
 * the other setters find the affected rows by scanning and report them through markChanged. State
 * is written before the signal goes out, since a view may call data() while handling it.
 */
#include "app/gallery/grid/GalleryGridModel.h"

#include <QFile>
#include <QStringList>

#include "app/gallery/grid/GalleryTileMarks.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"

namespace ovelmere {

GalleryGridModel::GalleryGridModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int GalleryGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: an item has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant GalleryGridModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which recordAt returns null, so the lookup is harmless
    // before the validity check below.
    const coreapi::ImageRecord* record = recordAt(index.row());
    if (!index.isValid() || !record)
        return {};
    switch (role) {
    case Qt::AccessibleDescriptionRole: {
        // What the tile shows in place of, or over, its thumbnail, then its marks and its stack pill.
        const GalleryTileAppearance look = appearance(index.row());
        // A placeholder takes the place of the cloud badge in the description, so the two are
        // never read out together.
        QStringList parts{look.placeholder != GalleryTilePlaceholder::none
                              ? galleryTilePlaceholderDescription(look.placeholder)
                              : galleryCloudBadgeDescription(look.badge),
                          galleryTileMarksDescription(*record), galleryStackDescription(stackCount(index.row()))};
        if (auto unsaved = m_unsavedReasons.find(record->filePath); unsaved != m_unsavedReasons.end())
            parts.append(unsaved->second);
        // Empty parts go before joining, or the reader would get stray commas: "", "4 stars", ""
        // becomes "4 stars".
        parts.removeIf([](const QString& part) { return part.isEmpty(); });
        return parts.join(QStringLiteral(", "));
    }
    case Qt::ToolTipRole:
        // With an unsaved reason the tooltip has two lines, the file name and the reason;
        // otherwise it falls through to the plain name.
        if (auto unsaved = m_unsavedReasons.find(record->filePath); unsaved != m_unsavedReasons.end())
            return QFile::decodeName(QByteArray::fromStdString(record->fileName)) + QLatin1Char('\n') + unsaved->second;
        [[fallthrough]];
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // File names are bytes; one that is not UTF-8 is still shown.
        return QFile::decodeName(QByteArray::fromStdString(record->fileName));
    case Qt::DecorationRole: {
        QImage image = thumbnail(index.row());
        return image.isNull() ? QVariant() : QVariant(image);
    }
    case selectedRole:
        return isSelected(index.row());
    case filePathRole:
        return QFile::decodeName(QByteArray::fromStdString(record->filePath));
    case materializingRole:
        return isMaterializing(index.row());
    default:
        return {};
    }
}

void GalleryGridModel::setRecords(std::vector<coreapi::ImageRecord> records)
{
    // Must come before any member changes, so that views drop their indexes while the old rows
    // still stand.
    beginResetModel();
    // The three path-keyed maps are cut down to the paths in the new records, so photos on both
    // pages keep their image and look without loading again, and the rest is freed. The selection,
    // stack counts and materializing set are left as they are.
    std::unordered_map<std::string, QImage> kept;
    for (const coreapi::ImageRecord& record : records)
        if (auto found = m_thumbnails.find(record.filePath); found != m_thumbnails.end())
            kept.emplace(record.filePath, found->second);
    m_thumbnails = std::move(kept);
    std::unordered_map<std::string, GalleryTileAppearance> looks;
    for (const coreapi::ImageRecord& record : records)
        if (auto found = m_appearances.find(record.filePath); found != m_appearances.end())
            looks.emplace(record.filePath, found->second);
    m_appearances = std::move(looks);
    std::unordered_map<std::string, QString> reasons;
    for (const coreapi::ImageRecord& record : records)
        if (auto found = m_unsavedReasons.find(record.filePath); found != m_unsavedReasons.end())
            reasons.emplace(record.filePath, found->second);
    m_unsavedReasons = std::move(reasons);
    // Moved only now because the loops above still read `records`, which is empty or unspecified
    // afterwards.
    m_records = std::move(records);
    // Worked out once: tiles ask on every paint.
    m_rotatable.clear();
    // Holds one entry per record in the same order, so a row number indexes both lists. Only
    // videos are marked as not rotatable.
    for (const coreapi::ImageRecord& record : m_records)
        m_rotatable.push_back(!isVideoExtension(lowercaseExtension(record.filePath)));
    endResetModel();
}

const coreapi::ImageRecord* GalleryGridModel::recordAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_records.size()))
        return nullptr;
    // Points into m_records, so it must not be kept across setRecords, which replaces the vector.
    return &m_records[static_cast<size_t>(row)];
}

void GalleryGridModel::setSelection(const std::set<std::string>& paths)
{
    if (paths == m_selection)
        return;
    // Rows are compared while the old set is still in place. Going from {a, b} to {b, c} marks the
    // rows of a and c; b is in both sets and is not repainted.
    std::vector<int> changed;
    for (int row = 0; row < rowCount(); ++row) {
        const std::string& path = m_records[static_cast<size_t>(row)].filePath;
        if (m_selection.contains(path) != paths.contains(path))
            changed.push_back(row);
    }
    m_selection = paths;
    for (int row : changed)
        markChanged(row, selectedRole);
}

bool GalleryGridModel::isSelected(int row) const
{
    const coreapi::ImageRecord* record = recordAt(row);
    return record && m_selection.contains(record->filePath);
}

void GalleryGridModel::setStackCounts(std::unordered_map<int64_t, uint32_t> counts)
{
    if (counts == m_stackCounts)
        return;
    // After the swap `counts` holds the old values and stackCount() reads the new ones. An id
    // missing from a map counts as 0, so an entry of 0 and no entry at all cause no repaint
    // between them.
    std::swap(m_stackCounts, counts);
    for (int row = 0; row < rowCount(); ++row) {
        const int64_t id = m_records[static_cast<size_t>(row)].id;
        const auto before = counts.find(id);
        const uint32_t old = before == counts.end() ? 0 : before->second;
        if (old != stackCount(row))
            markChanged(row, Qt::DecorationRole);
    }
}

uint32_t GalleryGridModel::stackCount(int row) const
{
    const coreapi::ImageRecord* record = recordAt(row);
    if (!record)
        return 0;
    auto found = m_stackCounts.find(record->id);
    return found == m_stackCounts.end() ? 0 : found->second;
}

void GalleryGridModel::setThumbnail(const std::string& path, const QImage& image)
{
    // Stored even when no row has this path; such an entry stays until the next setRecords. An
    // image also settles the matter of an unsaved reason, so that is removed.
    m_thumbnails[path] = image;
    m_unsavedReasons.erase(path);
    for (int row = 0; row < rowCount(); ++row)
        if (m_records[static_cast<size_t>(row)].filePath == path)
            markChanged(row, Qt::DecorationRole);
}

void GalleryGridModel::updateRecord(int row, const std::function<void(coreapi::ImageRecord&)>& change)
{
    if (row < 0 || row >= rowCount())
        return;
    // The callback edits the stored record in place. It should leave filePath alone: the path keys
    // the tile's other state, and m_rotatable is worked out from it only in setRecords.
    change(m_records[static_cast<size_t>(row)]);
    markChanged(row, Qt::DisplayRole);
}

void GalleryGridModel::dropThumbnail(const std::string& path)
{
    // erase returns the number of entries removed, so a path without a thumbnail causes no
    // repaint. The appearance and the unsaved reason stay.
    if (m_thumbnails.erase(path) == 0)
        return;
    for (int row = 0; row < rowCount(); ++row)
        if (m_records[static_cast<size_t>(row)].filePath == path)
            markChanged(row, Qt::DecorationRole);
}

QImage GalleryGridModel::thumbnail(int row) const
{
    const coreapi::ImageRecord* record = recordAt(row);
    if (!record)
        return {};
    auto found = m_thumbnails.find(record->filePath);
    return found == m_thumbnails.end() ? QImage() : found->second;
}

void GalleryGridModel::applySourceResult(const std::string& path, const GalleryTileSourceResult& result,
                                         bool imageShown)
{
    const bool appleManaged = pathIsInsidePhotosLibrary(path);
    const GalleryTileAppearance look = galleryTileAppearance(result, imageShown, appleManaged);
    const auto known = m_appearances.find(path);
    // A path seen for the first time is compared with the default appearance, which is also what
    // appearance() reports for it.
    const GalleryTileAppearance before = known == m_appearances.end() ? GalleryTileAppearance{} : known->second;
    // A reason is kept only while the tile has no image, neither one already shown nor one in this
    // result.
    if (result.unsavedReason.empty() || imageShown || !result.image.isNull())
        m_unsavedReasons.erase(path);
    else
        m_unsavedReasons[path] = QString::fromStdString(result.unsavedReason);
    if (result.image.isNull() && imageShown && look == before)
        return;  // a freshness check that found nothing new repaints nothing
    // A new image replaces the old one. Without a new image, the old one stays only if it is shown
    // and no placeholder takes its place, as when just the badge changed.
    if (!result.image.isNull())
        m_thumbnails[path] = result.image;
    else if (look.placeholder != GalleryTilePlaceholder::none || !imageShown)
        m_thumbnails.erase(path);  // a placeholder, or nothing, in place of an image
    m_appearances[path] = look;
    for (int row = 0; row < rowCount(); ++row)
        if (m_records[static_cast<size_t>(row)].filePath == path)
            markChanged(row, appearanceRole);
}

GalleryTileAppearance GalleryGridModel::appearance(int row) const
{
    const coreapi::ImageRecord* record = recordAt(row);
    if (!record)
        return {};
    auto found = m_appearances.find(record->filePath);
    return found == m_appearances.end() ? GalleryTileAppearance{} : found->second;
}

void GalleryGridModel::setMaterializingPaths(const std::set<std::string>& paths)
{
    if (paths == m_materializing)
        return;
    // Works like setSelection: the differing rows are collected against the old set, then the set
    // is replaced, then the rows are reported.
    std::vector<int> changed;
    for (int row = 0; row < rowCount(); ++row) {
        const std::string& path = m_records[static_cast<size_t>(row)].filePath;
        if (m_materializing.contains(path) != paths.contains(path))
            changed.push_back(row);
    }
    m_materializing = paths;
    for (int row : changed)
        markChanged(row, materializingRole);
}

bool GalleryGridModel::showsRotateButtons(int row) const
{
    // Reads the prepared list, and a row outside it simply shows no buttons.
    return row >= 0 && row < static_cast<int>(m_rotatable.size()) && m_rotatable[static_cast<size_t>(row)];
}

bool GalleryGridModel::isMaterializing(int row) const
{
    const coreapi::ImageRecord* record = recordAt(row);
    return record && m_materializing.contains(record->filePath);
}

void GalleryGridModel::replaceRecord(const coreapi::ImageRecord& record)
{
    // Matches by path and does not stop at the first hit, so each row with that path is updated.
    // As the path stays the same, the row's thumbnail, look and m_rotatable entry still fit.
    for (int row = 0; row < rowCount(); ++row)
        if (m_records[static_cast<size_t>(row)].filePath == record.filePath) {
            m_records[static_cast<size_t>(row)] = record;
            markChanged(row, Qt::DisplayRole);
        }
}

void GalleryGridModel::markChanged(int row, int role)
{
    const QModelIndex changed = index(row);
    // Names a single role so that a listener can tell what kind of change it was; first and last
    // index are the same because one row is reported at a time.
    emit dataChanged(changed, changed, {role});
}

}  // namespace ovelmere
