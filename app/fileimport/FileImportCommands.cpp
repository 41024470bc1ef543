#include "app/fileimport/FileImportCommands.h"

#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "app/export/CopyService.h"
#include "app/fileimport/ImportChooserDialog.h"
#include "app/fileimport/ImportSummaryReport.h"
#include "app/fileimport/RemovableStorageImportService.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/scan/ChosenItemsImport.h"
#include "app/scan/ScanService.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

// The metadata readers and the scan service over them, made once for the application.
class ImportServicesReaders {
public:
    ImportServicesReaders(platform::Preferences& preferences, const std::filesystem::path& workerPath)
        : reader(workerPath.empty() ? ImageMetadataReader::defaultWorkerPath() : workerPath, settings, admission, pool,
                 streak, sampler),
          scan(reader, preferences, blockingMetadataQueue(), blockingWholeMachineScanQueue())
    {
    }

    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader;
    ScanService scan;
};

namespace {

// The first removable mount root that exists; the home folder without one.
QString removableStartFolder()
{
    for (const std::string& root : platform::removableMountRoots())
        if (QFileInfo(QFile::decodeName(root.c_str())).isDir())
            return QFile::decodeName(root.c_str());
    return QDir::homePath();
}

}  // namespace

FileImportCommands::FileImportCommands(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                                       std::function<QWidget*()> window, std::filesystem::path workerPath,
                                       QObject* parent)
    : QObject(parent),
      m_window(std::move(window)),
      m_operationLog(operationLog),
      m_readers(std::make_unique<ImportServicesReaders>(preferences, workerPath))
{
    m_copy = new CopyService(
        {.recorder = &operationLog, .importer = nullptr, .editorSaveOwns = {}, .curationClaimAllowed = {}}, this);
    m_removable = new RemovableStorageImportService(
        {.scan = m_readers->scan, .copy = *m_copy, .preferences = preferences, .operationLog = &operationLog,
         .showAlert = [this](const ImportAlert& alert) { showImportAlert(alert, m_window ? m_window() : nullptr); }},
        this);
    connect(&m_readers->scan, &ScanService::scanCompletionPosted, this, &FileImportCommands::scanDidComplete);
    connect(&m_readers->scan, &ScanService::scanDidComplete, this, &FileImportCommands::scanDidComplete);
    m_removable->refreshDestinationDisplayPath();
}

FileImportCommands::~FileImportCommands() = default;

ScanService& FileImportCommands::scan() const
{
    return m_readers->scan;
}

void FileImportCommands::chooseAndImport()
{
    runChooseAndImport();
}

QCoro::Task<void> FileImportCommands::runChooseAndImport()
{
    QPointer self(this);
    QPointer<ImportChooserDialog> dialog = new ImportChooserDialog(m_window ? m_window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    if (!dialog)
        co_return;
    std::vector<std::string> chosen = dialog->chosenPaths();
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted || chosen.empty())
        co_return;
    auto importing = importItems(std::move(chosen));
    co_await std::move(importing);
}

QCoro::Task<std::string> FileImportCommands::askForFolder(QString title, QString start)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_window ? m_window() : nullptr, title, start);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    if (!dialog)
        co_return std::string();
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::string();
    co_return QFile::encodeName(chosen.front()).toStdString();
}

void FileImportCommands::setCatalogueBindings(const CatalogueBindingRegistry* bindings)
{
    m_bindings = bindings;
    m_removable->setCatalogueBindings(bindings);
}

QCoro::Task<ImportResult> FileImportCommands::importItems(std::vector<std::string> items)
{
    QPointer self(this);
    // Runs on its own until the file import jobs carry it.
    auto importing = importChosenItems(m_readers->scan, std::move(items),
                                       {.operationLog = &m_operationLog, .pass = {.bindings = m_bindings}});
    ImportResult result = co_await std::move(importing);
    if (self && !result.admissionDeferred)
        presentImportReport(result, m_window ? m_window() : nullptr);
    co_return result;
}

void FileImportCommands::chooseRemovableImportDestination()
{
    runChooseDestination();
}

QCoro::Task<void> FileImportCommands::runChooseDestination()
{
    QPointer self(this);
    auto asking = askForFolder(QStringLiteral("Choose the removable-import destination"), QDir::homePath());
    const std::string folder = co_await std::move(asking);
    if (self && !folder.empty())
        m_removable->rememberDestination(folder);
}

void FileImportCommands::chooseAndImportFromRemovableStorage(bool includeDuplicates)
{
    runRemovableImport(includeDuplicates);
}

QCoro::Task<void> FileImportCommands::runRemovableImport(bool includeDuplicates)
{
    QPointer self(this);
    if (m_removable->isRunning())
        co_return;
    std::optional<std::string> destination = m_removable->rememberedDestination();
    if (!destination) {
        auto asking = askForFolder(QStringLiteral("Choose the removable-import destination"), QDir::homePath());
        const std::string chosen = co_await std::move(asking);
        if (!self || chosen.empty() || !m_removable->rememberDestination(chosen))
            co_return;
        destination = chosen;
    }
    auto askingSource = askForFolder(QStringLiteral("Choose the card or folder to import from"), removableStartFolder());
    const std::string source = co_await std::move(askingSource);
    if (!self || source.empty())
        co_return;
    auto importing = m_removable->requestImport(source, *destination, includeDuplicates);
    co_await std::move(importing);
}

}  // namespace ovelmere
