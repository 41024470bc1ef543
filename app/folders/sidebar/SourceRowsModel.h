#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "app/folders/locations/SourceLocationMonitor.h"
#include "app/folders/sync/FolderSyncSweep.h"

namespace ovelmere {

// One line of the sources sidebar as its delegate draws it.
struct SourceRowItem {
    enum class Kind { allSources, librariesHeader, library, folder };
    Kind kind = Kind::folder;
    std::string path{};
    QString name{};
    int depth = 0;
    bool hasChildren = false;
    bool expanded = false;
    std::optional<int64_t> count{};  // none: not loaded yet, shown as "(...)"
    std::optional<SourceLocationMonitor::FolderStatus> status{};
    std::optional<SyncDiff> pending{};
    bool selected = false;
    bool removing = false;
    bool ringed = false;  // the open context menu belongs to this row
};

// The sidebar's rows, flat: the tree's shape is the indentation the delegate draws. Rebuilt
// whole by the sidebar when what it shows changes. Main thread.
class SourceRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<SourceRowItem> rows);
    const std::vector<SourceRowItem>& rows() const { return m_rows; }
    const SourceRowItem* item(const QModelIndex& index) const;
    int rowOfPath(const std::string& path, SourceRowItem::Kind kind) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<SourceRowItem> m_rows;
};

// The count as the row shows it: "(1,234)", or "(...)" while unknown.
QString sourceRowCountText(const std::optional<int64_t>& count);
// A photo library's count: "1,234".
QString sourceLibraryCountText(const std::optional<int64_t>& count);
// The status colour and help text of a broken folder (own or inherited alike).
QColor sourceStatusColor(SourceLocationStatus status);
QString sourceStatusHelp(SourceLocationStatus status);
// What a screen reader says for the row.
QString sourceRowAccessibleText(const SourceRowItem& item);

}  // namespace ovelmere
