#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QImage>

#include "app/browse/table/BrowseTableColumns.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The rows of the browse table: one record each, with the columns of `browseTableColumns`.
// Thumbnails, stack sizes and match percents are kept beside the records and repaint only
// their cells. Sorting orders the loaded rows only. Main thread.
class BrowseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        recordIdRole = Qt::UserRole + 1,
        thumbnailRole,     // QImage, null while none is loaded
        attemptedRole,     // a load ended for this row's photo
        stackCountRole,    // uint, 0 when the row is no stack
        sortKeyRole,       // the text the column sorts by
        absentRole,        // the cell shows the em dash
        textStyleRole,     // int TextStyle whose size the cell's text takes (caption: the indexed time and the
                           // file path; caption 2: the rating's stars), invalid for the row's own size
        monospacedDigitsRole,  // the cell's digits share one width (the match score)
        onlineOnlyRole,    // no thumbnail, and the photo's file is only in the cloud
    };

    explicit BrowseTableModel(QObject* parent = nullptr);

    void setColumns(std::vector<BrowseTableColumn> columns);
    const std::vector<BrowseTableColumn>& columns() const { return m_columns; }
    int columnOf(BrowseTableColumn::Kind kind) const;
    void setRecords(std::vector<coreapi::ImageRecord> records);
    const std::vector<coreapi::ImageRecord>& records() const { return m_records; }
    void setStackCounts(std::unordered_map<int64_t, uint32_t> counts);
    // Look-alike scores by id for a predicate of `kind`; the Score column shows their percents
    // and sorts by them.
    void setMatchScores(std::unordered_map<int64_t, double> scores, std::string kind);
    void setThumbnail(const std::string& filePath, const QImage& image);
    // No thumbnail can be had; `unsavedReason`, when given, says why none could be saved and is
    // the cell's tool tip. `onlineOnly`: the file is a cloud placeholder, so the cell shows the cloud.
    void setThumbnailUnavailable(const std::string& filePath, const QString& unsavedReason = {},
                                 bool onlineOnly = false);
    void clearThumbnails();
    // Forgets the photo's image and the end of its load, as for a row scrolled far away.
    void dropThumbnail(const std::string& filePath);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sorts by that column alone.
    void sort(int column, Qt::SortOrder order) override;
    // Sorts the rows by the comparators in turn. With the Score column first the scored rows lead
    // (see sortedByMatch) and the later comparators order equal and unscored ones; the Score
    // column anywhere else, and the photo column, order nothing. Stable; an empty order keeps the rows.
    void sortBy(const std::vector<BrowseSortComparator>& order);
    // `records` ordered as sortBy orders the rows, by this model's scores and columns.
    std::vector<coreapi::ImageRecord> sortedRecords(std::vector<coreapi::ImageRecord> records,
                                                    const std::vector<BrowseSortComparator>& order) const;
    // The rows in a new order, as a layout change; a list of another length is set as new rows.
    void setRecordOrder(std::vector<coreapi::ImageRecord> records);

    // The text of a cell, the em dash where a value is absent.
    QString cellText(int row, int column) const;

private:
    std::string sortKey(const coreapi::ImageRecord& record, const BrowseTableColumn& column) const;
    void repaintPath(const std::string& filePath);

    std::vector<BrowseTableColumn> m_columns{};
    std::vector<coreapi::ImageRecord> m_records{};
    std::unordered_map<int64_t, uint32_t> m_stackCounts{};
    std::unordered_map<int64_t, double> m_matchScores{};
    std::string m_matchKind{};
    std::unordered_map<std::string, QImage> m_thumbnails{};
    std::set<std::string> m_attempted{};
    std::unordered_map<std::string, QString> m_unsavedReasons{};
    std::set<std::string> m_onlineOnly{};
};

}  // namespace ovelmere
