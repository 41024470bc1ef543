#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

constexpr uint32_t kBatch = 500;

void printLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

SimilarStackFileTypeSplitter::Services SimilarStackFileTypeSplitter::coreServices()
{
    return {
        .step = [](uint32_t limit) { return coreapi::similarStackFileTypeSplitStep(limit); },
        .records = [](std::vector<int64_t> ids) { return coreapi::getImagesForIds(std::move(ids)); },
    };
}

SimilarStackFileTypeSplitter::SimilarStackFileTypeSplitter(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

double SimilarStackFileTypeSplitter::progressFraction() const
{
    if (m_totalStacks == 0)
        return 0;
    return std::min(static_cast<double>(m_splitStacks) / static_cast<double>(m_totalStacks), 1.0);
}

QString SimilarStackFileTypeSplitter::statusText() const
{
    const QString base = QStringLiteral("Separating JPEG and RAW stacks…");
    if (m_totalStacks == 0)
        return base;
    const QLocale locale;
    return base + QStringLiteral(" ") + locale.toString(static_cast<qulonglong>(std::min(m_splitStacks, m_totalStacks))) +
           QStringLiteral(" of ") + locale.toString(static_cast<qulonglong>(m_totalStacks));
}

void SimilarStackFileTypeSplitter::start()
{
    if (m_runInProgress)
        return;
    m_runInProgress = true;
    runThenClear();
}

QCoro::Task<void> SimilarStackFileTypeSplitter::runThenClear()
{
    QPointer self(this);
    co_await run();
    if (self)
        m_runInProgress = false;
}

QCoro::Task<void> SimilarStackFileTypeSplitter::run()
{
    QPointer self(this);
    auto counting = m_services.step(0);
    const coreapi::SimilarStackFileTypeSplitStep count = co_await counting;
    if (!self)
        co_return;
    if (!count.ok) {
        printLine("[stack split] could not count mixed stacks: " + count.message.value_or("unknown error"));
        co_return;
    }
    if (count.remainingGroups == 0)
        co_return;
    while (m_services.backupOrRestoreRunning && m_services.backupOrRestoreRunning()) {
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        if (!self)
            co_return;
    }
    setCounts(count.remainingGroups, 0);
    setRunning(true);
    while (true) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self)
            co_return;
        auto stepping = m_services.step(kBatch);
        const coreapi::SimilarStackFileTypeSplitStep step = co_await stepping;
        if (!self)
            co_return;
        if (!step.ok) {
            printLine("[stack split] stopped after " + std::to_string(m_splitStacks) + " of " +
                      std::to_string(m_totalStacks) + ": " + step.message.value_or("unknown error"));
            break;
        }
        const uint64_t split = m_splitStacks + step.splitGroups;
        setCounts(std::max(m_totalStacks, split + step.remainingGroups), split);
        // A step that split nothing while stacks remain would never end: stop there.
        if (step.remainingGroups == 0 || step.splitGroups == 0)
            break;
    }
    printLine("[stack split] split " + std::to_string(m_splitStacks) + " stack(s) that mixed file types");
    emit similarPhotoStacksDidChange();
    setRunning(false);
}

QCoro::Task<bool> SimilarStackFileTypeSplitter::selectionHasStackableFileType(std::vector<int64_t> ids)
{
    // Eight kinds of file: nine photos always hold two of one kind.
    if (ids.size() > 8)
        co_return true;
    const size_t wanted = ids.size();
    auto reading = m_services.records(std::move(ids));
    const std::vector<coreapi::ImageRecord> records = co_await reading;
    if (records.size() != wanted)
        co_return true;  // the stacking itself decides
    std::set<coreapi::ImageKind> kinds;
    for (const coreapi::ImageRecord& record : records)
        if (!kinds.insert(coreapi::classifyImageKind(record.fileExtension.value_or(""))).second)
            co_return true;
    co_return false;
}

void SimilarStackFileTypeSplitter::presentNothingToStackAlert(QWidget* parent)
{
    QMessageBox alert(QMessageBox::Information, QStringLiteral("Nothing to stack"), QStringLiteral("Nothing to stack"),
                      QMessageBox::Ok, parent);
    alert.setInformativeText(QStringLiteral("Each stack holds one file type, and no file type in your selection has two photos."));
    alert.setAccessibleName(QStringLiteral("Nothing to stack"));
    alert.exec();
}

void SimilarStackFileTypeSplitter::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit stateChanged();
}

void SimilarStackFileTypeSplitter::setCounts(uint64_t total, uint64_t split)
{
    if (total == m_totalStacks && split == m_splitStacks)
        return;
    m_totalStacks = total;
    m_splitStacks = split;
    emit stateChanged();
}

}  // namespace ovelmere
