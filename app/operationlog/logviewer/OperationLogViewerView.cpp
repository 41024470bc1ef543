#include "app/operationlog/logviewer/OperationLogViewerView.h"

#include <array>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/DestructiveConfirmation.h"
#include "app/operationlog/logviewer/EvenDigitColumnsDelegate.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/operationlog/logviewer/OperationLogEventsPane.h"
#include "app/operationlog/logviewer/OperationLogPalette.h"
#include "app/operationlog/logviewer/OperationLogRunTableModel.h"
#include "app/operationlog/records/OperationLogTextExport.h"

namespace ovelmere {
namespace {

QString defaultExportPath(QWidget* parent, const QString& proposedName)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export Log as Text"), proposedName);
}

bool defaultConfirmClear(QWidget* parent)
{
    const DestructiveConfirmSpec alert{
        .messageText = "Clear the operation log history?",
        .informativeText = "Every finished run and its events will be removed. Jobs that are not finished are kept. "
                           "Operations after this continue to log normally.",
        .isCritical = false,
        .titles = {"Cancel", "Clear History"},
        .confirmIndex = 1,
    };
    return alert.confirmed(alert.run(parent));
}

void defaultExportFailure(QWidget* parent, const QString& error)
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Export failed"), QStringLiteral("Export failed"),
                      QMessageBox::Ok, parent);
    alert.setObjectName(QStringLiteral("exportFailedAlert"));
    alert.setAccessibleName(QStringLiteral("Export failed"));
    alert.setInformativeText(error);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

const std::pair<const char*, const char*> kSeverities[] = {
    {"All Severities", nullptr}, {"Errors", "error"}, {"Warnings", "warning"}, {"Info", "info"}};

}  // namespace

OperationLogViewerView::OperationLogViewerView(OperationLogViewerModel& model, OperationLogViewerServices services,
                                               QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_services(std::move(services))
{
    if (!m_services.chooseExportPath)
        m_services.chooseExportPath = defaultExportPath;
    if (!m_services.confirmClearHistory)
        m_services.confirmClearHistory = defaultConfirmClear;
    if (!m_services.showExportFailure)
        m_services.showExportFailure = defaultExportFailure;
    if (!m_services.reveal)
        m_services.reveal = [](std::vector<std::string> paths) { revealInFileManager(std::move(paths)); };

    setAccessibleName(QStringLiteral("Operation log"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, logWindowBackground());
    setPalette(palette);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("logSplit"));
    split->setChildrenCollapsible(false);
    m_runModel = new OperationLogRunTableModel(m_model, this);
    m_runs = new QTableView(split);
    m_runs->setObjectName(QStringLiteral("runTable"));
    m_runs->setAccessibleName(QStringLiteral("Operations"));
    m_runs->setModel(m_runModel);
    m_runs->setItemDelegate(new EvenDigitColumnsDelegate(
        {OperationLogRunTableModel::started, OperationLogRunTableModel::results, OperationLogRunTableModel::events}, m_runs));
    m_runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_runs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runs->setSortingEnabled(false);
    m_runs->verticalHeader()->hide();
    m_runs->horizontalHeader()->setAccessibleName(QStringLiteral("Operation columns"));
    m_runs->setMinimumHeight(140);
    const int widths[] = {160, 150, 96, 300, 60};
    const std::array<int, OperationLogRunTableModel::columnsInTable> minimums{120, 130, 80, 200, 50};
    for (int section = 0; section < OperationLogRunTableModel::columnsInTable; ++section)
        m_runs->horizontalHeader()->resizeSection(section, std::max(widths[section], minimums[section]));
    m_runs->horizontalHeader()->setMinimumSectionSize(50);
    m_runs->horizontalHeader()->setStretchLastSection(true);
    // Each column keeps its own minimum: a drag narrower than it springs back.
    connect(m_runs->horizontalHeader(), &QHeaderView::sectionResized, this,
            [header = m_runs->horizontalHeader(), minimums](int section, int, int size) {
                if (section >= 0 && section < OperationLogRunTableModel::columnsInTable && size < minimums[section])
                    header->resizeSection(section, minimums[section]);
            });
    m_runPlaceholder = new QLabel(m_runs->viewport());
    m_runs->viewport()->installEventFilter(this);
    m_runPlaceholder->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_runPlaceholder->palette();
    secondary.setColor(QPalette::WindowText, logSecondaryText());
    m_runPlaceholder->setPalette(secondary);
    m_events = new OperationLogEventsPane(m_model, m_services.reveal, split);
    m_events->setMinimumHeight(160);
    split->addWidget(m_runs);
    split->addWidget(m_events);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 400});
    column->addWidget(split, 1);

    connect(m_runs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_updatingSelection)
            return;
        const QModelIndexList rows = m_runs->selectionModel()->selectedRows();
        const auto& visible = m_runModel->rows();
        if (rows.isEmpty() || size_t(rows.front().row()) >= visible.size())
            m_model.setSelectedRunId(std::nullopt);
        else
            m_model.setSelectedRunId(visible[size_t(rows.front().row())].id);
    });
    if (m_services.watchBackupOrRestore)
        m_services.watchBackupOrRestore(this, [this] { refreshCommands(); });
    connect(&m_model, &OperationLogViewerModel::runsChanged, this, &OperationLogViewerView::refreshRuns);
    connect(&m_model, &OperationLogViewerModel::selectionChanged, this, &OperationLogViewerView::refreshSelection);
    connect(&m_model, &OperationLogViewerModel::filtersChanged, this, &OperationLogViewerView::refreshKinds);
    refreshRuns();
}

QWidget* OperationLogViewerView::buildHeader()
{
    auto* bar = new QWidget(this);
    bar->setAccessibleName(QStringLiteral("Log filters and commands"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);

    auto* kindTitle = new QLabel(QStringLiteral("Operation"), bar);
    m_kind = new QComboBox(bar);
    m_kind->setObjectName(QStringLiteral("operationPicker"));
    m_kind->setAccessibleName(QStringLiteral("Operation"));
    m_kind->setMaximumWidth(240);
    kindTitle->setBuddy(m_kind);
    row->addWidget(kindTitle);
    row->addWidget(m_kind);

    auto* severityTitle = new QLabel(QStringLiteral("Severity"), bar);
    m_severity = new QComboBox(bar);
    m_severity->setObjectName(QStringLiteral("severityPicker"));
    m_severity->setAccessibleName(QStringLiteral("Severity"));
    m_severity->setMaximumWidth(200);
    for (const auto& [title, token] : kSeverities)
        m_severity->addItem(QString::fromLatin1(title), token ? QVariant(QString::fromLatin1(token)) : QVariant());
    severityTitle->setBuddy(m_severity);
    row->addWidget(severityTitle);
    row->addWidget(m_severity);
    row->addStretch(1);

    m_export = new QPushButton(QStringLiteral("Export as Text\u2026"), bar);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setAccessibleName(QStringLiteral("Export as Text"));
    m_clear = new QPushButton(QStringLiteral("Clear History\u2026"), bar);
    m_clear->setObjectName(QStringLiteral("clearHistoryButton"));
    m_clear->setAccessibleName(QStringLiteral("Clear History"));
    row->addWidget(m_export);
    row->addWidget(m_clear);

    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        const QVariant token = m_kind->itemData(index);
        m_model.setKindFilter(token.isValid() ? std::optional(token.toString().toStdString()) : std::nullopt);
    });
    connect(m_severity, &QComboBox::activated, this, [this](int index) {
        const QVariant token = m_severity->itemData(index);
        m_model.setSeverityFilter(token.isValid() ? std::optional(token.toString().toStdString()) : std::nullopt);
    });
    connect(m_export, &QPushButton::clicked, this, [this] { exportSelectedRun(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { clearHistory(); });
    return bar;
}

void OperationLogViewerView::refreshKinds()
{
    // Kinds in the order of their newest run. A filter naming a kind no run has any more stays in
    // force with no item chosen, until the person picks one.
    QSignalBlocker blocker(m_kind);
    m_kind->clear();
    m_kind->addItem(QStringLiteral("All Operations"));
    for (const std::string& kind : m_model.availableKinds())
        m_kind->addItem(QString::fromStdString(runKindTitleOrToken(kind)), QString::fromStdString(kind));
    m_kind->setCurrentIndex(m_model.kindFilter() ? m_kind->findData(QString::fromStdString(*m_model.kindFilter())) : 0);
    QSignalBlocker severityBlocker(m_severity);
    m_severity->setCurrentIndex(
        m_model.severityFilter() ? std::max(0, m_severity->findData(QString::fromStdString(*m_model.severityFilter())))
                                 : 0);
    refreshCommands();
}

void OperationLogViewerView::refreshRuns()
{
    refreshKinds();
    const bool empty = m_runModel->rowCount() == 0;
    m_runPlaceholder->setText(m_model.runs().empty() ? QStringLiteral("No operations logged yet.")
                                                     : QStringLiteral("No operations of this kind."));
    m_runPlaceholder->setAccessibleName(m_runPlaceholder->text());
    m_runPlaceholder->setVisible(empty);
    m_runPlaceholder->resize(m_runs->viewport()->size());
    refreshSelection();
}

void OperationLogViewerView::refreshSelection()
{
    const int row = m_runModel->rowOf(m_model.selectedRunId());
    m_updatingSelection = true;
    if (row < 0)
        m_runs->clearSelection();
    else if (!m_runs->selectionModel()->isRowSelected(row, {}))
        m_runs->selectRow(row);
    m_updatingSelection = false;
    refreshCommands();
}

void OperationLogViewerView::refreshCommands()
{
    m_export->setEnabled(m_model.selectedVisibleRun().has_value());
    const bool busy = m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning();
    m_clear->setEnabled(!m_model.runs().empty() && !busy);
}

bool OperationLogViewerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_runs->viewport() && event->type() == QEvent::Resize)
        m_runPlaceholder->resize(m_runs->viewport()->size());
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> OperationLogViewerView::exportSelectedRun()
{
    const std::optional<coreapi::OperationLogRun> run = m_model.selectedVisibleRun();
    if (!run)
        co_return;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString path = m_services.chooseExportPath(this, operationLogExportFileName(*run, zone));
    if (path.isEmpty())
        co_return;
    // The chosen file is written even when the window closes meanwhile; the alert then has no parent.
    QPointer self(this);
    const OperationLogCatalogueReads reads = m_services.reads;
    const auto showFailure = m_services.showExportFailure;
    QString text = co_await operationLogText(*run, zone, reads);
    const std::optional<QString> error = co_await writeOperationLogText(std::move(text), path);
    if (error)
        showFailure(self.data(), *error);
}

QCoro::Task<void> OperationLogViewerView::clearHistory()
{
    refreshCommands();
    if (!m_clear->isEnabled() || !m_services.confirmClearHistory(this))
        co_return;
    co_await m_model.clearHistory();
}

}  // namespace ovelmere
