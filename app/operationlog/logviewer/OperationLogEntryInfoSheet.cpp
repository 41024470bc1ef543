#include "app/operationlog/logviewer/OperationLogEntryInfoSheet.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/widgets/MiddleElidedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/operationlog/logviewer/OperationLogPalette.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/records/OperationLogFileFacts.h"
#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {
namespace {

constexpr int kLabelWidth = 92;

QString pathText(const std::optional<std::string>& path)
{
    return path && !path->empty() ? QFile::decodeName(QByteArray::fromStdString(*path)) : kMissingValueText;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, logSecondaryText());
    label->setPalette(palette);
    return label;
}

struct Row {
    QString label;
    QString value;
    bool selectable = false;
    QWidget* valueView = nullptr;  // in place of a text value
};

// A section: its title in capitals, then label and value rows; the labels keep 92 points.
QWidget* section(const QString& title, const std::vector<Row>& rows, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(title);
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel* heading = secondaryLabel(title.toUpper(), box);
    heading->setFont(scaledFont(TextStyle::caption));
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, kLabelWidth);
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const Row& row : rows) {
        QLabel* label = secondaryLabel(row.label, box);
        label->setFont(scaledFont(TextStyle::callout));
        label->setFixedWidth(kLabelWidth);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, line, 0, Qt::AlignTop);
        if (row.valueView) {
            row.valueView->setParent(box);
            row.valueView->setObjectName(row.label);
            grid->addWidget(row.valueView, line, 1, Qt::AlignLeft | Qt::AlignTop);
            ++line;
            continue;
        }
        auto* value = new QLabel(row.value, box);
        value->setFont(scaledFont(TextStyle::callout));
        value->setObjectName(row.label);
        value->setAccessibleName(row.label + QStringLiteral(": ") + row.value);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (row.selectable)
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        grid->addWidget(value, line, 1, Qt::AlignTop);
        ++line;
    }
    column->addLayout(grid);
    return box;
}

}  // namespace

QString severityTitle(const std::string& severity)
{
    QStringList words = QString::fromStdString(severity).split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QString cloudFileClassText(CloudFileClass fileClass)
{
    switch (fileClass) {
    case CloudFileClass::local: return QStringLiteral("Available locally");
    case CloudFileClass::placeholder: return QStringLiteral("Online only (cloud placeholder)");
    case CloudFileClass::damagedOrNeverUploaded: return QStringLiteral("Empty or damaged (0 bytes on disk)");
    case CloudFileClass::unknownAllocation: return QStringLiteral("Status couldn\u2019t be read");
    case CloudFileClass::absent: return QStringLiteral("Not found at this path");
    }
    return QStringLiteral("Not found at this path");
}

OperationLogEntryInfoSheet::OperationLogEntryInfoSheet(coreapi::OperationLogEntryRecord entry, QString operationLabel,
                                                       QWidget* parent)
    : QDialog(parent)
    , m_entry(std::move(entry))
    , m_operationLabel(std::move(operationLabel))
{
    setObjectName(QStringLiteral("operationLogEntryInfoSheet"));
    setWindowTitle(QStringLiteral("Info: ") + fileNameText(m_entry.filePath));
    setAccessibleName(QStringLiteral("Log entry info for ") + fileNameText(m_entry.filePath));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(540, 440);
    resize(560, 520);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, logWindowBackground());
    setPalette(palette);
    setAutoFillBackground(true);
    build();
    runCheck();
}

void OperationLogEntryInfoSheet::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = new MiddleElidedLabel(fileNameText(m_entry.filePath), 2, this);
    name->setObjectName(QStringLiteral("fileName"));
    name->setAccessibleName(QStringLiteral("File: ") + fileNameText(m_entry.filePath));
    QFont headline = scaledFont(TextStyle::headline);
    headline.setWeight(QFont::DemiBold);  // the headline style is the semibold one
    name->setFont(headline);
    titles->addWidget(name);
    QLabel* reason = secondaryLabel(QString::fromStdString(m_entry.reasonCode), this);
    reason->setFont(scaledFont(TextStyle::subheadline));
    reason->setObjectName(QStringLiteral("reasonCode"));
    reason->setAccessibleName(QStringLiteral("Reason: ") + reason->text());
    titles->addWidget(reason);
    header->addLayout(titles, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    if (close->icon().isNull())
        close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Log entry details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(16);
    const QString size = m_entry.fileByteSize ? byteCountText(*m_entry.fileByteSize) : kMissingValueText;
    sections->addWidget(section(QStringLiteral("File \u2014 as logged"),
                                {{QStringLiteral("Name"), fileNameText(m_entry.filePath)},
                                 {QStringLiteral("Location"), folderText(m_entry.filePath), true},
                                 {QStringLiteral("Full path"), pathText(m_entry.filePath), true},
                                 {QStringLiteral("Size"), size},
                                 {QStringLiteral("Created"), fileDateText(m_entry.fileCreatedAt).value_or(kMissingValueText)},
                                 {QStringLiteral("Modified"), fileDateText(m_entry.fileModifiedAt).value_or(kMissingValueText)}},
                                body));
    m_liveSection = new QWidget(body);
    auto* liveLayout = new QVBoxLayout(m_liveSection);
    liveLayout->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(m_liveSection);
    sections->addWidget(section(QStringLiteral("Log entry"),
                                {{QStringLiteral("Operation"), m_operationLabel},
                                 {QStringLiteral("Severity"), severityTitle(m_entry.severity)},
                                 {QStringLiteral("Reason"), QString::fromStdString(m_entry.reasonCode)},
                                 {QStringLiteral("Logged"), displayTime(m_entry.createdAt, QTimeZone::systemTimeZone())},
                                 {QStringLiteral("Message"), QString::fromStdString(m_entry.message), true}},
                                body));
    sections->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* lower = new QFrame(this);
    lower->setFrameShape(QFrame::HLine);
    layout->addWidget(lower);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    auto* reveal = new QPushButton(QStringLiteral("Reveal in the file manager"), this);
    reveal->setObjectName(QStringLiteral("revealButton"));
    reveal->setAccessibleName(reveal->text());
    reveal->setAutoDefault(false);
    reveal->setEnabled(m_entry.filePath && !m_entry.filePath->empty());
    connect(reveal, &QPushButton::clicked, this, [path = m_entry.filePath] {
        if (path && !path->empty())
            revealInFileManager({*path});
    });
    footer->addWidget(reveal);
    footer->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setAccessibleName(done->text());
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);
    showLive();
}

void OperationLogEntryInfoSheet::showLive()
{
    QLayout* layout = m_liveSection->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString title = QStringLiteral("Now on disk");
    if (std::holds_alternative<Loading>(m_live)) {
        // The label, then a bar of 80 points that fills over an estimated second.
        auto* checking = new EstimatedProgressStatus(QStringLiteral("Checking\u2026"), 1.0, Qt::Horizontal, 80, 8,
                                                     QDateTime::currentDateTimeUtc());
        checking->placeLabelFirst();
        checking->setFont(scaledFont(TextStyle::callout));
        layout->addWidget(section(title, {{QStringLiteral("Status"), QString(), false, checking}}, m_liveSection));
    } else if (std::holds_alternative<NotFound>(m_live)) {
        layout->addWidget(section(title, {{QStringLiteral("Status"), QStringLiteral("Not found at this path")}},
                                  m_liveSection));
    } else {
        const Present& present = std::get<Present>(m_live);
        const OperationLogFileFacts& facts = present.facts;
        layout->addWidget(section(
            title,
            {{QStringLiteral("Status"), cloudFileClassText(present.fileClass)},
             {QStringLiteral("Size"), facts.byteSize ? byteCountText(*facts.byteSize) : kMissingValueText},
             {QStringLiteral("Created"), fileDateText(facts.createdAtISO).value_or(kMissingValueText)},
             {QStringLiteral("Modified"), fileDateText(facts.modifiedAtISO).value_or(kMissingValueText)}},
            m_liveSection));
    }
}

QString OperationLogEntryInfoSheet::rowValue(const QString& sectionTitle, const QString& label) const
{
    for (QWidget* box : findChildren<QWidget*>(sectionTitle)) {
        if (auto* status = box->findChild<EstimatedProgressStatus*>(label))
            return status->labelText();
        if (auto* value = box->findChild<QLabel*>(label))
            return value->text();
    }
    return {};
}

QCoro::Task<OperationLogEntryInfoSheet::LiveState> OperationLogEntryInfoSheet::checkFileNow(
    coreapi::OperationLogEntryRecord entry)
{
    if (!entry.filePath || entry.filePath->empty())
        co_return NotFound{};
    auto probing = QtConcurrent::run(&blockingMetadataQueue(), [path = *entry.filePath]() -> LiveState {
        struct stat status{};
        if (::stat(path.c_str(), &status) != 0)
            return NotFound{};
        return Present{fileFacts(path), classifyCloudFile(path)};
    });
    co_return co_await probing;
}

QCoro::Task<void> OperationLogEntryInfoSheet::runCheck()
{
    QPointer self(this);
    LiveState answer = co_await checkFileNow(m_entry);
    if (!self)
        co_return;
    m_live = std::move(answer);
    showLive();
}

}  // namespace ovelmere
