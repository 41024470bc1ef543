#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

namespace ovelmere {

namespace {

using Choice = WholeMachineDrivesCoordinator::DriveChoice;
using Phase = WholeMachineDrivesCoordinator::Phase;

QString describe(const WholeMachineVolume& volume)
{
    const QString name = QString::fromStdString(volume.displayName);
    return name + QStringLiteral(" (") + QFile::decodeName(QByteArray::fromStdString(volume.rootPath)) +
           QStringLiteral(")");
}

}  // namespace

WholeMachineDetailsWindow::WholeMachineDetailsWindow(WholeMachineDrivesCoordinator& coordinator, QWidget* parent)
    // Titled, closable and resizable; no minimise button.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_coordinator(coordinator)
{
    setObjectName(QString::fromUtf8(kIdentifier));
    setWindowTitle(QStringLiteral("Scan Everything"));
    setAccessibleName(QStringLiteral("Scan Everything"));
    setMinimumSize(460, 340);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen ? contentSize(screen->availableGeometry().width(), screen->availableGeometry().height())
                  : contentSize(900, 750));

    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("Scan Everything status"));
    layout->addWidget(m_status);
    m_drives = new QWidget(this);
    m_drives->setAccessibleName(QStringLiteral("Drives"));
    m_drivesLayout = new QVBoxLayout(m_drives);
    m_drivesLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_drives);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 1000);
    m_progress->setAccessibleName(QStringLiteral("Scan progress"));
    layout->addWidget(m_progress);
    m_progressText = new QLabel(this);
    m_progressText->setAccessibleName(QStringLiteral("Scan progress details"));
    layout->addWidget(m_progressText);
    m_report = new QPlainTextEdit(this);
    m_report->setReadOnly(true);
    m_report->setAccessibleName(QStringLiteral("Scan report"));
    layout->addWidget(m_report, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    m_go = new QPushButton(QStringLiteral("Go"), this);
    m_go->setAccessibleName(QStringLiteral("Go"));
    m_go->setDefault(true);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_go);
    layout->addLayout(buttons);

    connect(m_go, &QPushButton::clicked, this, [this] { m_coordinator.go(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_coordinator.requestStop(m_coordinator.runID()); });
    connect(&m_coordinator, &WholeMachineDrivesCoordinator::changed, this, [this] { refresh(); });
    refresh();
}

QSize WholeMachineDetailsWindow::contentSize(int width, int height)
{
    const int w = width > 0 ? std::clamp(width - 80, 460, 840) : 820;
    const int h = height > 0 ? std::clamp(height - 100, 340, 700) : 650;
    return {w, h};
}

void WholeMachineDetailsWindow::sync()
{
    const bool presenting = m_coordinator.isPresenting();
    const bool takesFocus = m_coordinator.presentationTakesFocus();
    const bool presentedAnew = presenting && m_coordinator.presentationRequest() != m_shownRequest;
    m_shownRequest = m_coordinator.presentationRequest();
    if (!presenting) {
        // Hidden, not closed: shown again where the user left it.
        if (isVisible())
            hide();
        return;
    }
    if (!presentedAnew && isVisible())
        return;
    if (m_startsFresh) {
        m_startsFresh = false;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            resize(contentSize(area.width(), area.height()));
            move(area.center() - QPoint(width() / 2, height() / 2));
        } else {
            resize(contentSize(900, 750));
        }
    }
    // A look that ended by itself comes forward without taking the keyboard away.
    setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    show();
    raise();
    if (takesFocus)
        activateWindow();
}

void WholeMachineDetailsWindow::setSheet(QWidget* sheet)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();
    while (QLayoutItem* item = layout()->takeAt(0))
        delete item;
    m_sheet = sheet;
    sheet->setParent(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(sheet);
    sheet->show();
}

void WholeMachineDetailsWindow::closeEvent(QCloseEvent* event)
{
    // A window the user closed opens afresh next time, at the first size and centred.
    m_startsFresh = true;
    m_coordinator.endPresentation();
    event->accept();
}

void WholeMachineDetailsWindow::rebuildDrives()
{
    std::vector<std::string> roots;
    for (const WholeMachineVolume& volume : m_coordinator.volumes())
        roots.push_back(volume.rootPath);
    if (roots == m_shownRoots)
        return;
    m_shownRoots = roots;
    while (QLayoutItem* item = m_drivesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const WholeMachineVolume& volume : m_coordinator.volumes()) {
        auto* row = new QWidget(m_drives);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(describe(volume), row);
        rowLayout->addWidget(name, 1);
        if (volume.kind == WholeMachineVolumeKind::timeMachine) {
            auto* note = new QLabel(QStringLiteral("Time Machine backup, never scanned"), row);
            rowLayout->addWidget(note);
        } else {
            auto* choice = new QComboBox(row);
            choice->setAccessibleName(QStringLiteral("Choice for ") + describe(volume));
            choice->addItem(QStringLiteral("Don't scan"), int(Choice::dontScan));
            choice->addItem(QStringLiteral("Scan"), int(Choice::scan));
            choice->addItem(QStringLiteral("Scan and look for catalogs"), int(Choice::scanAndLookForCatalogs));
            const auto current = m_coordinator.driveChoices().find(volume.rootPath);
            if (current != m_coordinator.driveChoices().end())
                choice->setCurrentIndex(choice->findData(int(current->second)));
            const std::string root = volume.rootPath;
            connect(choice, &QComboBox::currentIndexChanged, this, [this, choice, root] {
                m_coordinator.setDriveChoice(Choice(choice->currentData().toInt()), root);
            });
            rowLayout->addWidget(choice);
        }
        m_drivesLayout->addWidget(row);
    }
}

void WholeMachineDetailsWindow::refresh()
{
    if (m_sheet)
        return;  // the sheet follows the coordinator itself
    const Phase phase = m_coordinator.phase();
    QString status = m_coordinator.phaseMessage();
    if (status.isEmpty()) {
        switch (phase) {
        case Phase::loading: status = QStringLiteral("Looking for drives…"); break;
        case Phase::choosing: status = QStringLiteral("Choose the drives to scan, then press Go."); break;
        case Phase::granting: status = QStringLiteral("Checking access to the chosen drives…"); break;
        case Phase::discovering: status = QStringLiteral("Looking through the chosen drives…"); break;
        case Phase::done: status = QStringLiteral("The walk has ended."); break;
        default: break;
        }
    }
    m_status->setText(status);
    rebuildDrives();
    m_drives->setEnabled(phase == Phase::choosing);
    m_go->setEnabled(phase == Phase::choosing && !m_coordinator.selectedRoots().empty());
    m_stop->setEnabled(phase == Phase::discovering);
    m_progress->setVisible(phase == Phase::discovering || phase == Phase::done);
    m_progress->setValue(static_cast<int>(m_coordinator.progressFraction() * 1000));
    m_progressText->setText(m_coordinator.progressText());
    if (m_report->toPlainText() != m_coordinator.reportText())
        m_report->setPlainText(m_coordinator.reportText());
}

}  // namespace ovelmere
