#include "app/operationlog/logviewer/OperationLogEventsPane.h"

#include <array>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/logviewer/EvenDigitColumnsDelegate.h"
#include "app/operationlog/logviewer/OperationLogEntryInfoSheet.h"
#include "app/operationlog/logviewer/OperationLogEventTableModel.h"
#include "app/operationlog/logviewer/OperationLogPalette.h"

namespace ovelmere {
namespace {

QLabel* placeholder(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, logSecondaryText());
    label->setPalette(palette);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

}  // namespace

EventMenuChoice eventMenuChoice(const std::vector<coreapi::OperationLogEntryRecord>& entries,
                                const std::set<int64_t>& ids)
{
    EventMenuChoice choice;
    for (const coreapi::OperationLogEntryRecord& entry : entries) {
        if (!ids.contains(entry.id))
            continue;
        choice.selected.push_back(entry);
        if (entry.filePath && !entry.filePath->empty())
            choice.paths.push_back(*entry.filePath);
    }
    return choice;
}

QString joinedPaths(const std::vector<std::string>& paths, bool namesOnly)
{
    QStringList lines;
    for (const std::string& path : paths) {
        const QString text = QFile::decodeName(QByteArray::fromStdString(path));
        lines << (namesOnly ? text.section(QLatin1Char('/'), -1) : text);
    }
    return lines.join(QLatin1Char('\n'));
}

OperationLogEventsPane::OperationLogEventsPane(OperationLogViewerModel& model, Reveal reveal, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_reveal(std::move(reveal))
{
    setAccessibleName(QStringLiteral("Events of the selected operation"));
    m_stack = new QStackedLayout(this);
    m_noSelection = placeholder(QStringLiteral("Select an operation above to see its events."), this);
    m_stack->addWidget(m_noSelection);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new QWidget(m_content);
    auto* bannerColumn = new QVBoxLayout(m_banner);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    m_summary = new LineLimitedLabel(2, m_banner);
    QPalette summaryPalette = m_summary->palette();
    summaryPalette.setColor(QPalette::WindowText, logSecondaryText());
    m_summary->setPalette(summaryPalette);
    m_summary->setObjectName(QStringLiteral("runSummary"));
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_summary->setContentsMargins(12, 6, 12, 6);
    m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 2 + 12);
    bannerColumn->addWidget(m_summary);
    bannerColumn->addWidget(divider(m_banner));
    column->addWidget(m_banner);

    m_tableModel = new OperationLogEventTableModel(m_model, this);
    m_table = new QTableView(m_content);
    m_table->setObjectName(QStringLiteral("eventsTable"));
    m_table->setAccessibleName(QStringLiteral("Events"));
    m_table->setModel(m_tableModel);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = m_table->horizontalHeader();
    header->setAccessibleName(QStringLiteral("Event columns"));
    header->setStretchLastSection(false);
    header->setSectionResizeMode(OperationLogEventTableModel::severity, QHeaderView::Fixed);
    const int widths[] = {22, 170, 240, 84, 150, 120, 240, 150};
    const std::array<int, OperationLogEventTableModel::columnsInTable> minimums{22, 130, 150, 68, 120, 90, 160, 130};
    for (int column = 0; column < OperationLogEventTableModel::columnsInTable; ++column)
        header->resizeSection(column, std::max(widths[column], minimums[column]));
    header->setMinimumSectionSize(22);
    // Each column keeps its own minimum: a drag narrower than it springs back.
    connect(header, &QHeaderView::sectionResized, this, [header, minimums](int section, int, int size) {
        if (section >= 0 && section < OperationLogEventTableModel::columnsInTable && size < minimums[size_t(section)])
            header->resizeSection(section, minimums[size_t(section)]);
    });
    m_table->setItemDelegate(
        new EvenDigitColumnsDelegate({OperationLogEventTableModel::size, OperationLogEventTableModel::time}, m_table));
    column->addWidget(m_table, 1);
    m_empty = placeholder(QString(), m_table->viewport());

    m_loadMoreBar = new QWidget(m_content);
    auto* barColumn = new QVBoxLayout(m_loadMoreBar);
    barColumn->setContentsMargins(0, 0, 0, 6);
    barColumn->setSpacing(6);
    barColumn->addWidget(divider(m_loadMoreBar));
    m_loadMore = new QPushButton(QStringLiteral("Load More"), m_loadMoreBar);
    m_loadMore->setObjectName(QStringLiteral("loadMoreButton"));
    m_loadMore->setAccessibleName(QStringLiteral("Load More"));
    barColumn->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    column->addWidget(m_loadMoreBar);
    m_stack->addWidget(m_content);

    connect(m_loadMore, &QPushButton::clicked, this, [this] { m_model.loadMoreEntries(); });
    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = buildContextMenu(rowsForMenu(position), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(position));
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        showInfo(idsOfRows({index}));
    });
    for (auto signal : {&OperationLogViewerModel::runsChanged, &OperationLogViewerModel::entriesChanged,
                        &OperationLogViewerModel::selectionChanged, &OperationLogViewerModel::filtersChanged,
                        &OperationLogViewerModel::canLoadMoreEntriesChanged})
        connect(&m_model, signal, this, &OperationLogEventsPane::refresh);
    // The table model follows `entriesChanged` first (it connected on construction), so the rows
    // are current by the time the selection is laid back on them.
    connect(&m_model, &OperationLogViewerModel::entriesChanged, this, &OperationLogEventsPane::selectListedEntries);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OperationLogEventsPane::followSelection);
    refresh();
}

void OperationLogEventsPane::followSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_selectingListed)
        return;
    // Only the rows the user touched change: ids not listed now stay in the set.
    const auto& entries = m_model.entries();
    auto each = [&](const QItemSelection& ranges, auto apply) {
        for (const QItemSelectionRange& range : ranges)
            for (int row = range.top(); row <= range.bottom(); ++row)
                if (row >= 0 && size_t(row) < entries.size())
                    apply(entries[size_t(row)].id);
    };
    each(deselected, [this](int64_t id) { m_selectedEntryIds.erase(id); });
    each(selected, [this](int64_t id) { m_selectedEntryIds.insert(id); });
}

void OperationLogEventsPane::selectListedEntries()
{
    const auto& entries = m_model.entries();
    const int rows = std::min(m_tableModel->rowCount(), int(entries.size()));
    const int lastColumn = m_tableModel->columnCount() - 1;
    QItemSelection selection;
    for (int row = 0; row < rows;) {
        if (!m_selectedEntryIds.contains(entries[size_t(row)].id)) {
            ++row;
            continue;
        }
        const int top = row;
        while (row < rows && m_selectedEntryIds.contains(entries[size_t(row)].id))
            ++row;
        selection.select(m_tableModel->index(top, 0), m_tableModel->index(row - 1, lastColumn));
    }
    const QScopedValueRollback guard(m_selectingListed, true);
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void OperationLogEventsPane::refresh()
{
    const std::optional<coreapi::OperationLogRun> run = m_model.selectedVisibleRun();
    if (!run) {
        m_stack->setCurrentWidget(m_noSelection);
        return;
    }
    m_stack->setCurrentWidget(m_content);
    const bool hasSummary = run->summary && !run->summary->empty();
    m_banner->setVisible(hasSummary);
    if (hasSummary) {
        m_summary->setText(QString::fromStdString(*run->summary));
        m_summary->setAccessibleName(QStringLiteral("Summary: ") + m_summary->text());
    }
    const QString emptyText = m_model.severityFilter()
                                  ? QStringLiteral("No events at this severity for this run.")
                                  : QStringLiteral("No events recorded for this run \u2014 the counts tell the whole story.");
    m_empty->setText(emptyText);
    m_empty->setAccessibleName(emptyText);
    m_empty->setVisible(m_model.entries().empty());
    m_empty->resize(m_table->viewport()->size());
    m_loadMoreBar->setVisible(m_model.canLoadMoreEntries());
}

void OperationLogEventsPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_empty->resize(m_table->viewport()->size());
}

std::set<int64_t> OperationLogEventsPane::idsOfRows(const QModelIndexList& rows) const
{
    std::set<int64_t> ids;
    const auto& entries = m_model.entries();
    for (const QModelIndex& index : rows)
        if (index.isValid() && size_t(index.row()) < entries.size())
            ids.insert(entries[size_t(index.row())].id);
    return ids;
}

std::set<int64_t> OperationLogEventsPane::rowsForMenu(const QPoint& position) const
{
    const QModelIndex clicked = m_table->indexAt(position);
    if (!clicked.isValid())
        return {};
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const bool inSelection = std::any_of(selected.begin(), selected.end(),
                                         [&](const QModelIndex& row) { return row.row() == clicked.row(); });
    return inSelection ? idsOfRows(selected) : idsOfRows({clicked});
}

QMenu* OperationLogEventsPane::buildContextMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    const EventMenuChoice choice = eventMenuChoice(m_model.entries(), ids);
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Event actions"));
    QAction* info = menu->addAction(QStringLiteral("Show Info"), this, [this, ids] { showInfo(ids); });
    info->setEnabled(!choice.selected.empty());
    const QString revealTitle = choice.paths.size() < 2
                                    ? QStringLiteral("Reveal in the file manager")
                                    : QStringLiteral("Reveal in the file manager (%1)").arg(choice.paths.size());
    QAction* reveal = menu->addAction(revealTitle, this, [this, paths = choice.paths] {
        if (m_reveal)
            m_reveal(paths);
    });
    reveal->setEnabled(!choice.paths.empty());
    menu->addSeparator();
    QAction* copyPaths = menu->addAction(choice.paths.size() < 2 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths"),
                                         this, [this, paths = choice.paths] { copyToClipboard(joinedPaths(paths, false)); });
    copyPaths->setEnabled(!choice.paths.empty());
    QAction* copyNames = menu->addAction(QStringLiteral("Copy File Name"), this, [this, paths = choice.paths] {
        copyToClipboard(joinedPaths(paths, true));
    });
    copyNames->setEnabled(!choice.paths.empty());
    return menu;
}

void OperationLogEventsPane::copyToClipboard(const QString& text)
{
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
}

void OperationLogEventsPane::showInfo(const std::set<int64_t>& ids)
{
    const EventMenuChoice choice = eventMenuChoice(m_model.entries(), ids);
    if (choice.selected.empty())
        return;
    const std::optional<coreapi::OperationLogRun> run = m_model.selectedVisibleRun();
    const QString operation = run ? QString::fromStdString(runKindTitleOrToken(run->kind)) : QStringLiteral("\u2014");
    if (m_infoSheet)
        m_infoSheet->close();
    m_infoSheet = new OperationLogEntryInfoSheet(choice.selected.front(), operation, window());
    m_infoSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_infoSheet->open();
}

}  // namespace ovelmere
