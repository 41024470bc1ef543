/*
 * Copies, zips or resizes the photos of chosen dates. Each run gathers the records through the
 * reader, stops with a shortfall report if they are incomplete, then writes on a worker thread and
 * emits a finished signal with the counts. Copy and ZIP ask for the destination before gathering,
 * while the resized export asks afterwards, once it knows there are still photos. The object may
 * be destroyed while a run is suspended, so a QPointer is checked after each wait in a run before
 * members are used again.
 */
#include "app/browse/DateCopyActions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/browse/PhotoZipWriter.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// Reads the source through one descriptor opened without following links, as a regular file.
bool copyContents(const fs::path& from, const fs::path& to)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_NONBLOCK
    // keeps it from hanging on a FIFO that has no writer, since the file type is checked only
    // after opening.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat facts {};
    // Checks the open descriptor rather than the path, so the file tested is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(in, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL fails if the name exists, so no present file is truncated.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked. If 65536 were read and 40000 written, the next
        // pass writes the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            written += put;
        }
        if (!ok)
            break;
    }
    // Flushes the data before the caller moves the file to its final name, so a failed flush
    // counts as a failed copy.
    ok = ok && ::fsync(out) == 0;
    ::close(out);
    ::close(in);
    return ok;
}

std::optional<fs::path> chooseWithDialog(QWidget* parent)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select a destination folder to copy photos to"));
    if (folder.isEmpty())
        return std::nullopt;
    return fs::path(QFile::encodeName(folder).toStdString());
}

std::optional<fs::path> chooseArchiveWithDialog(QWidget* parent)
{
    // The dialog returns an existing file's name without asking about it; the path goes on to
    // writePhotoZip as chosen.
    const QString archive = QFileDialog::getSaveFileName(parent, QStringLiteral("Copy to Zip"),
                                                         QStringLiteral("Ovelmere Export.zip"),
                                                         QStringLiteral("ZIP archives (*.zip)"), nullptr,
                                                         QFileDialog::DontConfirmOverwrite);
    if (archive.isEmpty())
        return std::nullopt;
    return fs::path(QFile::encodeName(archive).toStdString());
}

}  // namespace

DateCopyActions::DateCopyActions(Services services, QWidget* alertParent, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_alertParent(alertParent)
{
    // A caller may supply its own choosers; the dialogs fill in for those left empty, so both can
    // be called later without a check.
    if (!m_services.chooseFolder)
        m_services.chooseFolder = chooseWithDialog;
    if (!m_services.chooseArchive)
        m_services.chooseArchive = chooseArchiveWithDialog;
}

void DateCopyActions::setPreparing(bool preparing)
{
    // The exchange stores the new value and yields the old one, so the signal goes out on a real
    // change and not on a repeated call.
    if (std::exchange(m_isPreparing, preparing) != preparing)
        emit preparingChanged(preparing);
}

void DateCopyActions::setCopying(bool copying)
{
    if (std::exchange(m_isCopying, copying) != copying)
        emit copyingChanged(copying);
}

// Writes a staging file first, then moves it to the first free name, so a half-written copy does
// not appear under a photo's name. If a.jpg is taken it tries "a 2.jpg", then "a 3.jpg", up to
// 9999. Returns the path used, or nothing on failure, after trying to remove the staging file.
std::optional<fs::path> DateCopyActions::copyIntoFolder(const fs::path& from, const fs::path& folder)
{
    const fs::path staging = platform::stagingPathFor(folder / from.filename());
    if (!copyContents(from, staging)) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        return std::nullopt;
    }
    const std::string stem = from.stem().string();
    const std::string extension = from.extension().string();
    for (int number = 1; number < 10000; ++number) {
        const fs::path target =
            folder / (number == 1 ? from.filename().string() : stem + " " + std::to_string(number) + extension);
        // The move itself detects a taken name. Testing for existence first would leave a gap in
        // which another program could create the file.
        const platform::SysStatus moved = platform::moveNoReplace(staging, target);
        if (moved.ok()) {
            platform::fsyncFolder(folder);
            return target;
        }
        // Just a taken name leads to the next number; another error ends the search.
        if (moved.error != EEXIST)
            break;
    }
    std::error_code ignored;
    fs::remove(staging, ignored);
    return std::nullopt;
}

QCoro::Task<void> DateCopyActions::beginDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter,
                                                 bool includeDuplicates)
{
    (void)includeDuplicates;  // the plan that keeps duplicates differs only in its reads here
    const std::optional<fs::path> destination = m_services.chooseFolder(m_alertParent);
    if (!destination)
        co_return;
    co_await runDateCopy(std::move(dates), applyDuplicateFilter, *destination);
}

QCoro::Task<void> DateCopyActions::runDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter,
                                               fs::path destination)
{
    QPointer self(this);
    setPreparing(true);
    const PagedScopeAccumulator gathered =
        co_await gatherDateScopes(m_services.reader, std::move(dates), applyDuplicateFilter);
    // From here on members may be gone, so they are reached only after this test.
    if (!self)
        co_return;
    // No value means the gathering was incomplete. Nothing is copied then, rather than a part of
    // the dates without notice.
    const std::optional<std::vector<coreapi::ImageRecord>> records = gathered.completeRecords();
    if (!records) {
        co_await reportSelectionShortfall(m_services.recorder, m_alertParent, gathered, ShortfallKind::copy);
        if (self)
            setPreparing(false);
        co_return;
    }
    if (records->empty()) {
        setPreparing(false);
        co_return;
    }
    setPreparing(false);
    setCopying(true);
    std::vector<fs::path> sources;
    for (const coreapi::ImageRecord& record : *records)
        sources.emplace_back(record.filePath);
    // The worker owns its paths and does not use this object, so destroying the object lets the
    // copying run on and just drops the result.
    auto copying = QtConcurrent::run([sources = std::move(sources), destination] {
        std::pair<int, int> counts{0, 0};
        // One failed source does not stop the rest: five sources with one failure give 4 and 1.
        for (const fs::path& source : sources)
            ++(copyIntoFolder(source, destination) ? counts.first : counts.second);
        return counts;
    });
    const auto [copied, failed] = co_await copying;
    if (!self)
        co_return;
    setCopying(false);
    emit copyFinished(copied, failed);
}

}  // namespace ovelmere

namespace ovelmere {

QCoro::Task<void> DateCopyActions::beginDateZip(std::vector<std::string> dates)
{
    const std::optional<fs::path> archive = m_services.chooseArchive(m_alertParent);
    if (!archive)
        co_return;
    co_await runDateZip(std::move(dates), *archive);
}

QCoro::Task<void> DateCopyActions::runDateZip(std::vector<std::string> dates, fs::path archive)
{
    QPointer self(this);
    setPreparing(true);
    // Duplicates are always left out of a ZIP of dates.
    const PagedScopeAccumulator gathered = co_await gatherDateScopes(m_services.reader, std::move(dates), true);
    if (!self)
        co_return;
    const std::optional<std::vector<coreapi::ImageRecord>> records = gathered.completeRecords();
    if (!records) {
        co_await reportSelectionShortfall(m_services.recorder, m_alertParent, gathered, ShortfallKind::zip);
        if (self)
            setPreparing(false);
        co_return;
    }
    setPreparing(false);
    if (records->empty())
        co_return;
    // The records are copied into the task, so the worker shares no data with this coroutine.
    auto zipping = QtConcurrent::run([records = *records, archive] { return writePhotoZip(records, archive, false); });
    const PhotoZipResult result = co_await zipping;
    if (self)
        emit zipFinished(result.archive, result.added, result.failed);
}

}  // namespace ovelmere

namespace ovelmere {

QCoro::Task<void> DateCopyActions::beginDateResized(std::vector<std::string> dates, ResizedExportPreset preset)
{
    co_await runDateResized(std::move(dates), preset);
}

// Without a folder the user is asked for one, after the videos are removed, so nobody picks a
// destination for an export with nothing to write.
QCoro::Task<void> DateCopyActions::runDateResized(std::vector<std::string> dates, ResizedExportPreset preset,
                                                  std::optional<fs::path> folder)
{
    QPointer self(this);
    setPreparing(true);
    const PagedScopeAccumulator gathered = co_await gatherDateScopes(m_services.reader, std::move(dates), true);
    if (!self)
        co_return;
    std::optional<std::vector<coreapi::ImageRecord>> records = gathered.completeRecords();
    if (!records) {
        co_await reportSelectionShortfall(m_services.recorder, m_alertParent, gathered, ShortfallKind::resized);
        if (self)
            setPreparing(false);
        co_return;
    }
    setPreparing(false);
    std::erase_if(*records, [](const auto& record) { return isResizeExcludedVideo(record.filePath); });
    // True both when the dates held no photos and when they held just videos; the same notice
    // covers both.
    if (records->empty()) {
        QMessageBox alert(QMessageBox::Information, QStringLiteral("No Still Photos to Export"),
                          QStringLiteral("No Still Photos to Export"), QMessageBox::Ok, m_alertParent);
        alert.setInformativeText(QStringLiteral("Copy Resized exports still photos only \u2014 video files are not resized."));
        alert.exec();
        co_return;
    }
    if (!folder) {
        const QString chosen = QFileDialog::getExistingDirectory(
            m_alertParent, QStringLiteral("Select a destination folder for the resized copies"));
        if (chosen.isEmpty())
            co_return;
        folder = fs::path(QFile::encodeName(chosen).toStdString());
    }
    // The dialogs above run their own event loops, in which this object could be destroyed. From
    // there on the code uses locals, and tests self before emitting.
    auto writing = QtConcurrent::run([records = std::move(*records), preset, destination = *folder] {
        return writeResizedCopies(records, resizedExportSpec(preset), destination);
    });
    const ResizedCopyResult result = co_await writing;
    if (self)
        emit resizedFinished(result.written, result.failed);
}

}  // namespace ovelmere
