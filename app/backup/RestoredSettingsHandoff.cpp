#include "app/backup/RestoredSettingsHandoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QPointer>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/files/JsonNesting.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kFolderGrantsKey[] = "scannedDirectoryBookmarks";

// The keys whose values would be wrong after a restore if the backup lacked them.
const std::vector<std::string>& replayedKeys()
{
    static const std::vector<std::string> keys = {
        "thumbnailBuildInProgress", "cullingPassPending", "similarGroupingBackstopPending", "faceIndexPassPending",
        "faceIndexModelRetryOwed", "searchIndexPassPending", "negativeDetectionPassPending", "searchIndexWalkedVersion",
        "negativeDetectionWalkedVersion", "thumbnailStampBackfillDone", "thumbnailStampBackfillLastID",
        "thumbnailStampBackfillStamped", "thumbnailStampBackfillStalledID", "thumbnailStampBackfillStalledStrikes",
        kFolderGrantsKey};
    return keys;
}

const std::vector<std::string>& clearedAfterRestoreKeys()
{
    static const std::vector<std::string> keys = {"fileImportTriesRecord",          "fileImportThumbnailCheckNoted",
                                                  "fileImportAcceptedQuitAttempt",  "fileImportInheritedJobsNeedClosing",
                                                  "pendingWholeMachineScanRun",     "pendingImportInterruptionNotice"};
    return keys;
}

}  // namespace

RestoredSettingsHandoff::RestoredSettingsHandoff(platform::Preferences& preferences, std::filesystem::path pendingFile,
                                                 std::function<void(bool)> setNewJobAdmissionOpen,
                                                 CloseOpenLogRuns closeOpenLogRuns,
                                                 std::function<bool()> clearImportInterruptionNotice, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_pendingFile(std::move(pendingFile))
    , m_setNewJobAdmissionOpen(std::move(setNewJobAdmissionOpen))
    , m_closeOpenLogRuns(std::move(closeOpenLogRuns))
    , m_clearImportInterruptionNotice(std::move(clearImportInterruptionNotice))
{
}

QCoro::Task<bool> RestoredSettingsHandoff::replay()
{
    using State = RestoredPreferencesHandoff;
    if (m_state == State::ordinary || m_state == State::retired || m_state == State::replayed)
        co_return true;
    const std::filesystem::path pending = m_pendingFile;
    struct Reading {
        std::optional<std::string> text{};
        bool absent = false;
        std::string error{};
    };
    QPointer self(this);
    auto blockingStep17 = runOnBlockingMetadataQueue([pending] {
        const int fd = ::open(pending.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? Reading{.absent = true} : Reading{.error = std::strerror(errno)};
        std::string text;
        char buffer[16384];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        if (got < 0)
            return Reading{.error = "the file could not be read"};
        return Reading{.text = std::move(text)};
    });
    const Reading reading = co_await blockingStep17;
    if (!self)
        co_return false;
    if (m_state == State::ordinary || m_state == State::retired || m_state == State::replayed)
        co_return true;
    const auto fail = [](const std::string& description) {
        printConsoleLine("Full restore could not apply pending preferences: " + description, platform::LogLevel::notice);
        return false;
    };
    if (!reading.error.empty())
        co_return fail(reading.error);
    if (reading.absent) {
        if (m_state == State::unchecked) {
            m_state = State::ordinary;
            if (m_setNewJobAdmissionOpen)
                m_setNewJobAdmissionOpen(true);
            co_return true;
        }
        printConsoleLine("Full restore could not find its settings marker to finish replaying it.", platform::LogLevel::notice);
        co_return false;
    }
    m_state = State::awaitingReplay;
    // A text that does not parse is reported in the parser's words; one that parses to
    // anything but an object, or nests past what is read, is not a dictionary.
    nlohmann::json restored(nlohmann::json::value_t::discarded);
    if (platform::jsonNestingWithin(*reading.text)) {
        try {
            restored = nlohmann::json::parse(*reading.text);
        } catch (const nlohmann::json::exception& error) {
            // The parser's words without the preferences' own text it quotes: a syntax error's
            // "last read" and a number out of range's literal.
            std::string_view description(error.what());
            description = description.substr(0, description.find("; last read:"));
            if (dynamic_cast<const nlohmann::json::out_of_range*>(&error))
                description = description.substr(0, description.find(" '"));
            co_return fail(std::string(description));
        }
    }
    if (restored.is_discarded() || !restored.is_object())
        co_return fail("The pending restored preferences are not a dictionary property list.");
    for (const std::string& key : replayedKeys())
        if (!restored.contains(key))
            m_preferences.remove(key);
    for (const auto& [key, value] : restored.items())
        m_preferences.set(key, value);
    if (!m_preferences.synchronize().ok())
        co_return fail("The restored settings could not be saved.");
    for (size_t i = 0; i < 9; ++i) {
        const std::string& key = replayedKeys()[i];
        const auto found = restored.find(key);
        const bool matches = i < 7 ? m_preferences.boolValue(key) == (found != restored.end() && found->is_boolean() && found->get<bool>())
                                   : m_preferences.stringValue(key) == (found != restored.end() && found->is_string()
                                                                            ? std::optional(found->get<std::string>())
                                                                            : std::nullopt);
        if (!matches)
            co_return fail("Restored preferences did not survive UserDefaults read-back.");
    }
    if (!m_preferences.boolValue("postRestoreSourceAuditPending"))
        co_return fail("Restored preferences did not survive UserDefaults read-back.");
    // The folder grants read back exactly as the backup carried them, or are absent on both sides.
    const auto grants = restored.find(kFolderGrantsKey);
    if (grants == restored.end() ? m_preferences.hasStoredValue(kFolderGrantsKey)
                                 : m_preferences.value(kFolderGrantsKey) != std::optional<nlohmann::json>(*grants))
        co_return fail("Restored preferences did not survive UserDefaults read-back.");
    m_state = State::replayed;
    m_marker = pending;
    printConsoleLine(std::string("Full restore applied preferences. Thumbnail work pending: ")
                         + (m_preferences.boolValue("thumbnailBuildInProgress") ? "true" : "false")
                         + ". Search work pending: " + (m_preferences.boolValue("searchIndexPassPending") ? "true" : "false")
                         + ". Search version: " + m_preferences.stringValue("searchIndexWalkedVersion").value_or("unknown") + ".",
                     platform::LogLevel::notice);
    co_return true;
}

bool RestoredSettingsHandoff::removeSettingsMarker(const std::filesystem::path& marker)
{
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
        printConsoleLine(std::string("Full restore could not verify removal of the settings marker: ") + std::strerror(errno),
                         platform::LogLevel::notice);
        return false;
    }
    const int folder = ::open(marker.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        printConsoleLine(std::string("Full restore could not open the settings marker's directory: ") + std::strerror(errno),
                         platform::LogLevel::notice);
        return false;
    }
    if (::fsync(folder) != 0) {
        printConsoleLine(std::string("Full restore could not persist removal of the settings marker: ") + std::strerror(errno),
                         platform::LogLevel::notice);
        ::close(folder);
        return false;
    }
    ::close(folder);
    if (::access(marker.c_str(), F_OK) == 0) {
        printConsoleLine("Full restore found the settings marker still in place after removal.", platform::LogLevel::notice);
        return false;
    }
    // Only a file that is not found counts as removed.
    if (errno != ENOENT && errno != ENOTDIR) {
        printConsoleLine(std::string("Full restore could not verify removal of the settings marker: ") + std::strerror(errno),
                         platform::LogLevel::notice);
        return false;
    }
    return true;
}

QCoro::Task<bool> RestoredSettingsHandoff::finish()
{
    using State = RestoredPreferencesHandoff;
    if (m_state == State::unchecked || m_state == State::awaitingReplay)
        co_return false;
    if (m_state == State::ordinary || m_state == State::retired)
        co_return true;
    QPointer self(this);
    std::optional<int64_t> closed = 0;
    if (m_closeOpenLogRuns)
        closed = co_await m_closeOpenLogRuns(
            "This job was unfinished when the backup was made. Its recorded progress was kept when the backup was restored.");
    if (!self)
        co_return false;
    if (!closed) {
        printConsoleLine("Full restore could not confirm that the backup's unfinished log entries were closed.",
                         platform::LogLevel::notice);
        co_return false;
    }
    const bool noticeCleared = !m_clearImportInterruptionNotice || m_clearImportInterruptionNotice();
    for (const std::string& key : clearedAfterRestoreKeys())
        m_preferences.remove(key);
    bool verified = noticeCleared && m_preferences.synchronize().ok();
    for (const std::string& key : clearedAfterRestoreKeys())
        verified = verified && !m_preferences.hasStoredValue(key);
    if (!verified) {
        printConsoleLine("Full restore could not verify that the old scan and import settings were cleared.",
                         platform::LogLevel::notice);
        co_return false;
    }
    const std::filesystem::path marker = m_marker;
    auto blockingStep18 = runOnBlockingMetadataQueue([marker] { return removeSettingsMarker(marker); });
    const bool removed = co_await blockingStep18;
    if (!self || !removed)
        co_return false;
    m_state = State::retired;
    printConsoleLine("Full restore finished the settings handoff. Unfinished log entries closed: " + std::to_string(*closed) + ".",
                     platform::LogLevel::notice);
    co_return true;
}

}  // namespace ovelmere
