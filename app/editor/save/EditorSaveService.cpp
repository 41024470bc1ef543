/*
 * Turns a recipe snapshot into JSON text, installs it beside a saved photo and unlinks an older
 * sidecar that is still the file seen earlier. The blocking functions do the work on the calling
 * thread. Their coroutine twins copy the arguments into a job for a pool with a single thread. The
 * identity captured in the request decides whether a path may be touched, and the journal must
 * accept a proof before a sidecar is installed.
 */
#include "app/editor/save/EditorSaveService.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/editor/save/EditorSaveRecoveryJournal.h"

namespace ovelmere::EditorSaveService {

namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

QThreadPool& sidecarQueue()
{
    // Built on first use and never deleted, so no static destructor waits for its thread at exit.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);  // serial: writes and removals never overlap
        created->setObjectName(QStringLiteral("com.ovelmere.editorSidecar"));
        return created;
    }();
    return *pool;
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late failure such as a full disk into the check below; left to the
    // destructor, it would be lost. Stream errors are sticky, so one check covers open, write and
    // flush.
    out.flush();
    if (!out)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "Could not write \"" + file.string() + "\"");
}

}  // namespace

std::string sidecarText(const RecipeSidecar& sidecar)
{
    // nlohmann::json keeps object keys in a std::map: sorted at every level.
    nlohmann::json object = nlohmann::json::object();
    object["sidecarVersion"] = sidecar.sidecarVersion;
    // The recipe goes through text because its own JSON type differs from nlohmann's; the parse
    // also sorts its keys.
    object["recipe"] = nlohmann::json::parse(sidecar.recipe.toJson().dump());
    object["renderedWithAlgorithmVersion"] = sidecar.renderedWithAlgorithmVersion;
    object["sourcePath"] = sidecar.sourcePath;
    object["sourceFileName"] = sidecar.sourceFileName;
    object["exportFileName"] = sidecar.exportFileName;
    object["outputColorProfile"] = sidecar.outputColorProfile;
    object["exportedAt"] = sidecar.exportedAt;
    // File names can hold bytes that are not UTF-8. With `replace` these become U+FFFD, where the
    // default handler would throw and no sidecar would be written.
    const std::string pretty = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // A "/" occurs only inside strings in JSON text, so escaping every one keeps the text valid.
    std::string escaped;
    escaped.reserve(pretty.size() + 16);
    for (const char c : pretty) {
        // "/a/b.jpg" comes out as "\/a\/b.jpg", which a JSON parser reads back as "/a/b.jpg".
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string exportedAtNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

RecipeSidecar makeSidecar(const editing::NegativeConversionRecipe& recipe, const std::string& sourcePath,
                          const std::string& exportPath)
{
    // The version, algorithm and colour profile fields keep the struct's defaults. The timestamp
    // is that of this call, not of the later write.
    RecipeSidecar sidecar;
    sidecar.recipe = recipe;
    sidecar.sourcePath = sourcePath;
    sidecar.sourceFileName = fs::path(sourcePath).filename().string();
    sidecar.exportFileName = fs::path(exportPath).filename().string();
    sidecar.exportedAt = exportedAtNow();
    return sidecar;
}

void writeSidecarNow(const RecipeSidecar& sidecar, const EditorSaveSidecarRequest& request, const QUuid& recoveryRecordID,
                     EditorSaveRecoveryJournal& journal)
{
    const std::string bytes = sidecarText(sidecar);
    // The installer is stopped by an exception, so a refusal the journal reports as false has to
    // be turned into one here.
    const auto recordProof = [&](const writer::FileContentProof& proof) {
        if (!journal.recordSidecarContentProof(recoveryRecordID, proof))
            throw RecoveryProofError();
    };
    writer::install(request.url, request.existedWhenChosen, request.identityWhenChosen, recordProof,
                    [&](const fs::path& staged) { writeBytes(staged, bytes); });
}

QCoro::Task<std::optional<std::string>> writeSidecar(RecipeSidecar sidecar, EditorSaveSidecarRequest request,
                                                     QUuid recoveryRecordID, EditorSaveRecoveryJournal* journal)
{
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto work = [sidecar, request, recoveryRecordID, journal]() -> std::optional<std::string> {
        try {
            writeSidecarNow(sidecar, request, recoveryRecordID, *journal);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    auto running = QtConcurrent::run(&sidecarQueue(), std::move(work));
    co_return co_await running;
}

SidecarInvalidationOutcome invalidateUnchangedSidecarNow(const EditorSaveSidecarRequest& request)
{
    if (!request.identityWhenChosen)
        return {};
    // The identity is read again right before the unlink. If none can be read, or it differs from
    // the recorded one, the outcome is leftUntouched, not an error.
    const writer::IdentityReading now = writer::existingFileIdentity(request.url);
    if (!now.identity || !(*now.identity == *request.identityWhenChosen))
        return {};
    if (::unlink(request.url.c_str()) != 0)
        return {SidecarInvalidationOutcome::Kind::removalFailed, std::strerror(errno)};
    return {SidecarInvalidationOutcome::Kind::removed, {}};
}

QCoro::Task<SidecarInvalidationOutcome> invalidateUnchangedSidecar(EditorSaveSidecarRequest request)
{
    // Answers at once instead of queueing behind pending writes; the blocking function repeats the
    // test for its direct callers.
    if (!request.identityWhenChosen)
        co_return SidecarInvalidationOutcome{};
    auto work = [request] { return invalidateUnchangedSidecarNow(request); };
    auto running = QtConcurrent::run(&sidecarQueue(), std::move(work));
    co_return co_await running;
}

}  // namespace ovelmere::EditorSaveService
