/*
 * Shows the coordinator's plan as a window-modal dialog and sends the user's choices back to it.
 * The constructor builds the fixed parts and connects stateChanged to refresh(), which rewrites
 * the texts and has rebuildRows() replace the issue rows. Buttons and the checkbox call the
 * coordinator and leave the widgets alone; the change comes back through the signal, and Cancel
 * and Build close the dialog the same way. The coordinator is held by reference and must outlive
 * the sheet. Start times and pass numbers kept from earlier refreshes let the progress displays
 * survive the rebuilding.
 */
#include "app/thumbnails/plan/ThumbnailBuildPlanSheet.h"

#include <limits>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/thumbnails/plan/EmphasizedActionButtonStyle.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/infrastructure/widgets/TintedPixmap.h"

namespace ovelmere {

namespace {

// Readable on the dark palette (contrast above 4.5:1 on its window colour).
const QColor kSecondary(0xB4, 0xB4, 0xB4);
const QColor kBlue(0x64, 0xA8, 0xFF);
const QColor kRed(0xFF, 0x6B, 0x6B);
const QColor kOrange(0xFF, 0xA5, 0x3A);
// The progress displays' labels: caption size, secondary colour.
const QString kProgressLabelStyle = QStringLiteral("QLabel { color: %1; font-size: 11px; }").arg(kSecondary.name());

QString q(const std::string& text) { return QString::fromStdString(text); }

// Takes the folder name from a path, ignoring trailing slashes: "/a/Photos/" gives "Photos". The
// root "/" leaves nothing after its slash, so the path itself is returned; text without a slash
// comes back whole.
QString lastComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return q(last.empty() ? path : last);
}

// Makes a label without a parent; the layout it is added to must take it over. The accessible name
// is set from the text only once, so code that calls setText() later has to set it again, as
// refresh() does.
QLabel* line(const QString& text, const QColor* colour = nullptr, bool caption = false)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString style;
    if (colour)
        style += QString("color: %1;").arg(colour->name());
    if (caption)
        style += "font-size: 11px;";
    label->setStyleSheet(style);
    return label;
}

QWidget* column(const std::vector<QWidget*>& lines, int spacing)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* entry : lines)
        layout->addWidget(entry);
    return widget;
}

QFrame* divider()
{
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Plain);
    frame->setStyleSheet("color: #555555;");
    return frame;
}

QString byteText(long long bytes) { return q(fileByteCountText(bytes)); }

// The style's own picture for a row whose theme icon is missing, so that no row shows an empty
// icon column without an icon theme.
QStyle::StandardPixmap standardIconFor(const QString& themeName)
{
    if (themeName == QLatin1String("folder"))
        return QStyle::SP_DirIcon;
    if (themeName == QLatin1String("drive-harddisk"))
        return QStyle::SP_DriveHDIcon;
    if (themeName == QLatin1String("weather-overcast"))
        return QStyle::SP_DriveNetIcon;
    if (themeName == QLatin1String("dialog-question"))
        return QStyle::SP_MessageBoxQuestion;
    return QStyle::SP_MessageBoxWarning;
}


}  // namespace

std::string ThumbnailBuildPlanSheet::headerSummary(int trigger, long long buildCount)
{
    const std::string count = std::to_string(buildCount);
    switch (static_cast<ThumbnailBuildPlanCoordinator::Trigger>(trigger)) {
    case ThumbnailBuildPlanCoordinator::Trigger::afterImport:
        return "Import complete. Ovelmere can build thumbnails for " + count + " photos now.";
    case ThumbnailBuildPlanCoordinator::Trigger::afterScan:
        return "Scan complete. Ovelmere can build thumbnails for " + count + " photos now.";
    case ThumbnailBuildPlanCoordinator::Trigger::manual: break;
    }
    return "Ovelmere will build thumbnails for " + count + " photos.";
}

// Returns a piece for the middle of a sentence, with its own leading space, so an empty result
// leaves no gap. Zero known bytes with 3 unknown sizes give " (3 of unknown size)"; known bytes
// with 3 unknown sizes give the size in parentheses and ", plus 3 of unknown size"; zero and zero
// give nothing.
std::string ThumbnailBuildPlanSheet::cloudSizePhrase(long long bytesKnown, long long unknownCount)
{
    // The largest value marks a sum that overflowed; a negative one cannot be trusted either.
    if (static_cast<unsigned long long>(bytesKnown) > static_cast<unsigned long long>(std::numeric_limits<long long>::max() - 1))
        return "";
    if (bytesKnown > 0) {
        std::string phrase = " (~" + fileByteCountText(bytesKnown) + ")";
        if (unknownCount >= 1)
            phrase += ", plus " + std::to_string(unknownCount) + " of unknown size";
        return phrase;
    }
    if (unknownCount >= 1)
        return " (" + std::to_string(unknownCount) + " of unknown size)";
    return "";
}

// Quotes each volume's last path component: "/mnt/A" and "/mnt/B" give “A”, “B”. The separator
// closes one quote and opens the next, so the outer pair is added just once. An empty list gives a
// phrase that still fits the drive row's sentence.
std::string ThumbnailBuildPlanSheet::absentDriveNames(const std::vector<std::string>& volumes)
{
    if (volumes.empty())
        return "a drive that isn\u2019t connected";
    std::string text = "\u201C";
    for (size_t i = 0; i < volumes.size(); ++i) {
        if (i > 0)
            text += "\u201D, \u201C";
        text += lastComponent(volumes[i]).toStdString();
    }
    return text + "\u201D";
}

ThumbnailBuildPlanSheet::ThumbnailBuildPlanSheet(ThumbnailBuildPlanCoordinator& coordinator, QWidget* parent)
    : QDialog(parent)
    , m_coordinator(coordinator)
    , m_textScale(currentTextScale(coordinator.preferences()))
{
    setWindowTitle("Build Thumbnails");
    setAccessibleName("Build Thumbnails");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = line("Build Thumbnails");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    m_summary = line("");
    m_summary->setFont(scaledFont(TextStyle::callout, m_textScale));
    auto* note = line("This can take a while for a large library \u2014 it runs in the background, and you can keep "
                      "working.",
                      &kSecondary, true);
    layout->addWidget(column({title, m_summary, note}, 6));

    m_rowsDivider = divider();
    layout->addWidget(m_rowsDivider);
    // Rows go into a container of their own, so rebuildRows() can empty its layout without
    // touching the title or the footer.
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(14);
    m_rows->setAccessibleName("Skipped photos");
    layout->addWidget(m_rows);
    layout->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_footerSummary = line("", &kSecondary);
    m_footerSummary->setWordWrap(false);
    m_footerSummary->setFont(monospacedDigitFont(scaledFont(TextStyle::callout, m_textScale)));
    m_counting = new EstimatedProgressStatus(QStringLiteral("counting online-only\u2026"), 2.0, Qt::Horizontal, 80, 8,
                                             QDateTime::currentDateTimeUtc());
    m_counting->setStyleSheet(kProgressLabelStyle);
    footer->addWidget(column({m_footerSummary, m_counting}, 4));
    footer->addStretch(1);
    m_cancel = new QPushButton("Cancel");
    m_cancel->setAccessibleName("Cancel");
    // Buttons in a QDialog are auto-default, so a focused Cancel would take over the Enter key;
    // switching this off leaves Enter to Build.
    m_cancel->setAutoDefault(false);
    m_build = new QPushButton("Build");
    m_build->setAccessibleName("Build");
    m_build->setDefault(true);
    footer->addWidget(m_cancel);
    footer->addWidget(m_build);
    layout->addLayout(footer);

    // Closing runs through the coordinator: cancel() clears isPresenting, stateChanged arrives,
    // and refresh() accepts the dialog. Merely hiding the dialog here would leave the coordinator
    // believing it is still shown, and the next present() would return at once.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_coordinator.cancel(); });
    connect(m_build, &QPushButton::clicked, this, [this] {
        // build() ends the presentation even when it finds no records, so a zero count must stop
        // here.
        if (m_coordinator.buildCount() > 0)
            m_coordinator.build();
    });
    connect(&m_coordinator, &ThumbnailBuildPlanCoordinator::stateChanged, this, &ThumbnailBuildPlanSheet::refresh);
    refresh();
}

// Swallows the cancel key, normally Escape. QDialog would otherwise reject and hide the window
// without telling the coordinator, whose isPresenting would stay true.
void ThumbnailBuildPlanSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString ThumbnailBuildPlanSheet::summaryLine() const { return m_footerSummary->text(); }

// Reads the texts from the labels under m_rows. isHidden() tests the container's own flag, so the
// result does not depend on the dialog being on screen, as it would with isVisible(). Icon labels
// carry a pixmap and no text and are passed over.
QStringList ThumbnailBuildPlanSheet::issueLines() const
{
    QStringList lines;
    if (m_rows->isHidden())
        return lines;
    for (QLabel* label : m_rows->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            lines << label->text();
    return lines;
}

void ThumbnailBuildPlanSheet::refresh()
{
    // Accepts only a visible dialog, since refresh() also runs before the first show; the texts
    // below are still updated.
    if (!m_coordinator.isPresenting() && isVisible())
        accept();
    m_summary->setText(q(headerSummary(static_cast<int>(m_coordinator.trigger()), m_coordinator.buildCount())));
    m_summary->setAccessibleName(m_summary->text());
    const QString summary = QString("Will build %1 now \u00B7 Skipped %2")
                                .arg(m_coordinator.buildCount())
                                .arg(m_coordinator.skippedCount());
    m_footerSummary->setText(summary);
    m_footerSummary->setAccessibleName(summary);
    m_build->setEnabled(m_coordinator.buildCount() > 0);
    // A rebuild creates a new Checking display each time, so its start is remembered per check.
    // Without this, every stateChanged during a check would send the display back to its
    // beginning.
    if (m_coordinator.reclassifyGeneration() != m_checkingGeneration) {
        m_checkingGeneration = m_coordinator.reclassifyGeneration();
        m_checkingStartedAt = QDateTime::currentDateTimeUtc();
    }
    m_counting->setVisible(m_coordinator.isRefiningCloud());
    // m_counting lives on across refreshes and is restarted only when the pass number changes;
    // later signals from the same pass leave it running.
    if (m_coordinator.refinePassID() != m_countingPass) {
        m_countingPass = m_coordinator.refinePassID();
        m_counting->restart(m_coordinator.refiningEstimateSeconds());
    }
    rebuildRows();
}

// Lays out icon, text and an optional control, aligned at the top. The new widget takes over
// textColumn and control, and control may be null. The name serves as the accessible name and is
// not displayed.
QWidget* ThumbnailBuildPlanSheet::row(const QString& name, const QString& icon, const QColor& iconColour,
                                      QWidget* textColumn, QWidget* control)
{
    auto* widget = new QWidget;
    widget->setAccessibleName(name);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* image = new QLabel;
    image->setFixedWidth(22);
    image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QIcon themed = QIcon::fromTheme(icon, style()->standardIcon(standardIconFor(icon)));
    if (!themed.isNull())
        image->setPixmap(tinted(themed.pixmap(18, 18), iconColour));
    image->setAccessibleName(name + " icon");
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addWidget(textColumn, 1, Qt::AlignTop);
    if (control)
        layout->addWidget(control, 0, Qt::AlignTop);
    return widget;
}

void ThumbnailBuildPlanSheet::rebuildRows()
{
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        // Deleted later, not now: the checkbox or button being replaced may be the one whose
        // signal led here, and Qt is still inside its emit. Ticking the checkbox, for one, runs
        // setDownloadCloud(), stateChanged, refresh() and this loop before toggled() returns.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const auto& plan = m_coordinator.plan();
    const bool checking = m_coordinator.isReclassifying();
    // Makes a fresh widget per call, because the access and drive rows can both need one; they
    // share the check's start time.
    const auto checkingStatus = [&]() -> QWidget* {
        auto* status = new EstimatedProgressStatus(QStringLiteral("Checking\u2026"), m_coordinator.checkingEstimateSeconds(),
                                                   Qt::Horizontal, 90, 8, m_checkingStartedAt);
        status->setStyleSheet(kProgressLabelStyle);
        return status;
    };

    // Vanished folders alone are enough for this row; the permission sentence then drops out and
    // only the orange lines remain.
    if (plan.noAccess >= 1 || !m_coordinator.missingRoots().empty()) {
        std::vector<QWidget*> lines;
        if (plan.noAccess >= 1) {
            lines.push_back(line(QString("%1 photos are in folders Ovelmere doesn\u2019t have permission to read.").arg(plan.noAccess)));
            if (!m_coordinator.grantableRoots().empty())
                lines.push_back(line("Grant access to include them.", &kSecondary, true));
        }
        for (const std::string& root : m_coordinator.missingRoots())
            lines.push_back(line(QString("\u201C%1\u201D no longer exists on disk \u2014 can\u2019t grant access.").arg(lastComponent(root)),
                                 &kOrange, true));
        QWidget* control = nullptr;
        // While a check runs, the progress display takes the button's place, so no second check
        // can start from this row. With folders that no longer exist and none to grant, the row
        // has no control at all.
        if (checking) {
            control = checkingStatus();
        } else if (!m_coordinator.grantableRoots().empty()) {
            auto* grant = new EmphasizedActionButton("Grant Access\u2026");
            // The returned task is dropped; a QCoro task starts at once and keeps running without
            // it. The same goes for Retry.
            connect(grant, &QPushButton::clicked, this, [this] { m_coordinator.grantAccess(); });
            control = grant;
        }
        m_rowsLayout->addWidget(row("Folder access", "folder", kBlue, column(lines, 2), control));
    }
    if (plan.driveAbsent >= 1) {
        QWidget* control = nullptr;
        if (checking) {
            control = checkingStatus();
        } else {
            auto* retry = new EmphasizedActionButton("Retry");
            connect(retry, &QPushButton::clicked, this, [this] { m_coordinator.reclassify(true); });
            control = retry;
        }
        m_rowsLayout->addWidget(row(
            "Drive not connected", "drive-harddisk", kSecondary,
            column({line(QString("%1 photos are on %2, which isn\u2019t connected.")
                             .arg(plan.driveAbsent)
                             .arg(q(absentDriveNames(plan.absentVolumes)))),
                    line("Connect the drive and Retry \u2014 or build the rest now and these later.", &kSecondary, true)},
                   2),
            control));
    }
    const QString freeText = plan.freeSpace ? byteText(plan.freeSpace->availableImportant) : QString("\u2014");
    const QString cloudLine = QString("%1 photos%2 are stored online only.")
                                  .arg(plan.cloud)
                                  .arg(q(cloudSizePhrase(plan.cloudBytesKnown, plan.cloudUnknownSizeCount)));
    // cloudFitsOnDisk() picks between two rows: an offer to download, or a red notice with no
    // control. buildCount() uses the same test, so a tick left from earlier adds nothing once the
    // photos no longer fit.
    if (plan.cloud >= 1 && m_coordinator.cloudFitsOnDisk()) {
        auto* download = new QCheckBox("Download and build these too");
        download->setAccessibleName("Download and build these too");
        download->setFont(scaledFont(TextStyle::callout, m_textScale));
        // Set before the connection is made, so restoring the choice does not report a toggle.
        download->setChecked(m_coordinator.downloadCloud());
        connect(download, &QCheckBox::toggled, this, [this](bool on) { m_coordinator.setDownloadCloud(on); });
        m_rowsLayout->addWidget(row(
            "Online-only photos", "weather-overcast", kSecondary,
            column({line(cloudLine),
                    line(QString("Building their thumbnails downloads them. You have %1 free.").arg(freeText), &kSecondary, true),
                    download},
                   4),
            nullptr));
    } else if (plan.cloud >= 1) {
        // Cast to unsigned, a negative sum becomes larger than any positive one, so one comparison
        // catches both it and the maximum: -1 turns into 2^64-1, above the limit of 2^63-2.
        // cloudSizePhrase() uses the same test, so cloudLine then carries no size either.
        const bool unknownSize = static_cast<unsigned long long>(plan.cloudBytesKnown) >
                                 static_cast<unsigned long long>(std::numeric_limits<int64_t>::max() - 1);
        const QString second =
            unknownSize ? QString("Their download size can\u2019t be determined, so they\u2019ll be skipped.")
                        : QString("Not enough disk space to download them \u2014 they\u2019ll be skipped. %1 needed, only %2 free.")
                              .arg(byteText(plan.cloudBytesKnown))
                              .arg(freeText);
        m_rowsLayout->addWidget(row("Online-only photos that do not fit", "dialog-warning", kRed,
                                    column({line(cloudLine, &kRed), line(second, &kRed, true)}, 2), nullptr));
    }
    if (plan.damaged >= 1) {
        const bool one = plan.damaged == 1;
        m_rowsLayout->addWidget(row(
            "Damaged photos", "dialog-warning", kRed,
            column({line(one ? QString("1 photo is empty or damaged (0 bytes on disk).")
                             : QString("%1 photos are empty or damaged (0 bytes on disk).").arg(plan.damaged)),
                    line(one ? "It can\u2019t be downloaded or built. View \u25B8 Logging lists it."
                             : "They can\u2019t be downloaded or built. View \u25B8 Logging lists them.",
                         &kSecondary, true)},
                   2),
            nullptr));
    }
    if (plan.unknown >= 1) {
        const bool one = plan.unknown == 1;
        m_rowsLayout->addWidget(row(
            "Unchecked photos", "dialog-question", kSecondary,
            column({line(one ? QString("1 photo couldn\u2019t be checked.")
                             : QString("%1 photos couldn\u2019t be checked.").arg(plan.unknown)),
                    line(one ? "Ovelmere couldn\u2019t read its status on disk, so it left it alone."
                             : "Ovelmere couldn\u2019t read their status on disk, so it left them alone.",
                         &kSecondary, true)},
                   2),
            nullptr));
    }
    if (plan.missing >= 1)
        m_rowsLayout->addWidget(row("Missing photos", "dialog-warning", kOrange,
                                    column({line(QString("%1 photos can\u2019t be found on disk and will be skipped.").arg(plan.missing))}, 2),
                                    nullptr));

    const bool hasIssueRows = plan.noAccess > 0 || !m_coordinator.missingRoots().empty() || plan.driveAbsent > 0 ||
                              plan.cloud > 0 || plan.missing > 0;
    m_rowsDivider->setVisible(hasIssueRows);
    // issueLines() goes by the hidden state set here.
    m_rows->setVisible(hasIssueRows);
    // The width is fixed; the height follows the rows.
    setFixedHeight(heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
}

}  // namespace ovelmere
