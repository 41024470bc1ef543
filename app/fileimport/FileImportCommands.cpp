#include "app/fileimport/FileImportCommands.h"

#include <QFileDialog>
#include <QPointer>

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

std::string chooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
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
    m_copy = new CopyService(this);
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
    ImportChooserDialog dialog(m_window ? m_window() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    importItems(dialog.chosenPaths());
}

QCoro::Task<ImportResult> FileImportCommands::importItems(std::vector<std::string> items)
{
    QPointer self(this);
    // Runs on its own until the file import jobs carry it.
    auto importing = importChosenItems(m_readers->scan, std::move(items), {.operationLog = &m_operationLog});
    ImportResult result = co_await std::move(importing);
    if (self && !result.admissionDeferred)
        presentImportReport(result, m_window ? m_window() : nullptr);
    co_return result;
}

void FileImportCommands::chooseRemovableImportDestination()
{
    const std::string folder = chooseFolder(m_window ? m_window() : nullptr,
                                            QStringLiteral("Choose the removable-import destination"), QDir::homePath());
    if (!folder.empty())
        m_removable->rememberDestination(folder);
}

void FileImportCommands::chooseAndImportFromRemovableStorage(bool includeDuplicates)
{
    if (m_removable->isRunning())
        return;
    QWidget* parent = m_window ? m_window() : nullptr;
    std::optional<std::string> destination = m_removable->rememberedDestination();
    if (!destination) {
        const std::string chosen =
            chooseFolder(parent, QStringLiteral("Choose the removable-import destination"), QDir::homePath());
        if (chosen.empty() || !m_removable->rememberDestination(chosen))
            return;
        destination = chosen;
    }
    const std::string source = chooseFolder(parent, QStringLiteral("Choose the card or folder to import from"),
                                            removableStartFolder());
    if (source.empty())
        return;
    m_removable->requestImport(source, *destination, includeDuplicates);
}

}  // namespace ovelmere
