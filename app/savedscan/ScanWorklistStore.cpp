/*
 * Keeps the folders and files of a saved scan in the catalogue's worklist through the calls in
 * `ScanWorklistCore`, and tests drives and paths again before a saved file is read. `create` and
 * `open` both build the store from the job the core answers with, and later operations carry that
 * job's ID and binding. A folder is claimed, then staged and sealed or blocked, and files come
 * back as pending batches. Answers pass through `expect`, which turns a refusal or an unexpected
 * case into a failure. Operations that change the worklist first check the free space reserve,
 * while plain reads do not.
 */
#include "app/savedscan/ScanWorklistStore.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "app/scan/reading/FolderListing.h"
#include "platform/files/AppFolders.h"

namespace ovelmere {

namespace {

using Outcome = coreapi::ScanWorklistOutcome;
using Operation = coreapi::ScanWorklistOperation;
using Failure = ScanWorklistStore::Failure;

constexpr const char* kUnexpected = "The saved scan returned an unexpected catalog result.";
constexpr const char* kReserveText =
    "Saved scan paused: less than 64 MB of local catalog reserve remains, or free space cannot be read.";
constexpr const char* kDepthText = "The saved directory depth is out of range.";
constexpr const char* kUnverifiedText = "The drive identity could not be verified during library selection.";
// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kReferenceDateOffset = 978'307'200.0;

// For input, saved data, drives and paths that this code itself refuses. `database` below is for
// refusals and unexpected answers that come from the core.
Failure invalid(std::string message)
{
    return Failure{.kind = Failure::Kind::invalid, .message = std::move(message)};
}

Failure database(std::string message)
{
    return Failure{.kind = Failure::Kind::database, .message = std::move(message)};
}

// Free bytes on the volume that holds the application folder, or absent when the folder cannot be
// made or asked about. `checkCatalogueReserve` treats absent as too little space.
std::optional<uint64_t> applicationFolderAvailableBytes()
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    // The folder has to exist before it is measured, because statvfs fails on a missing path.
    if (folder.empty() || !platform::ensureFolder(folder))
        return std::nullopt;
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary processes, in units of f_frsize. Both are
    // widened before the product so that it is computed in 64 bits: 262144 blocks of 4096 bytes
    // give 1073741824 bytes.
    return static_cast<uint64_t>(facts.f_bavail) * static_cast<uint64_t>(facts.f_frsize);
}

// Whether `path` is absolute and in the plain form a file URL gives back: no empty, "." or ".."
// part and no "/" at the end (other than "/" itself).
bool isPlainAbsolutePath(std::string_view path)
{
    // A zero byte is refused because the system calls take C strings: they would stop at it and
    // test a shorter path than the one saved.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    if (path == "/")
        return true;
    // Takes one part per turn. For "/a//b" the first part is "a" and the second, from 3 to 3, is
    // empty, so the path is refused. For "/a/" the last part is empty, which is how a slash at the
    // end is caught.
    for (size_t start = 1;;) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

// Outcome of the wanted case, or the failure the rules give for any other answer.
template <typename Case>
ScanWorklistStore::Result<Case> expect(const ScanWorklistStore::Result<Outcome>& answer)
{
    // A failure from an earlier step passes through unchanged. When there is none, the answer must
    // hold a value, since it is read without a further test. The core's own refusal is looked for
    // before the wanted case so that its message reaches the caller instead of the general one.
    if (answer.failure)
        return {.failure = answer.failure};
    if (const auto* refusal = std::get_if<Outcome::Failure>(&answer.value->value))
        return {.failure = database(refusal->message)};
    if (const auto* wanted = std::get_if<Case>(&answer.value->value))
        return {.value = *wanted};
    return {.failure = database(kUnexpected)};
}

// Appends the pending files to `batch`, each checked against its recorded path.
std::optional<Failure> addPending(ScanWorklistStore::SavedBatch& batch, const std::vector<coreapi::ScanWorklistPending>& items)
{
    // IDs and files are appended together, so the same index in both lists means the same file.
    // The first bad record stops the loop with the batch partly filled; the callers then return
    // the failure and drop the batch.
    for (const coreapi::ScanWorklistPending& item : items) {
        std::optional<WholeMachineCandidate> file = ScanWorklistStore::decodeCandidate(item.payload);
        if (!file)
            return invalid("A saved file's record could not be read.");
        // The path is held twice, in the record and beside it. A difference means the record does
        // not describe this entry, so the file is not handed out under that ID.
        if (file->path != item.path)
            return invalid("A saved file differs from its recorded path.");
        batch.candidateIDs.push_back(item.id);
        batch.files.push_back(std::move(*file));
        if (item.previouslyAttempted)
            batch.previouslyAttemptedIDs.insert(item.id);
    }
    return std::nullopt;
}

std::optional<coreapi::ScanWorklistChild> childOf(const ScanWorklistStore::DirectoryEntry& entry)
{
    // The core takes a 32-bit depth. A value outside that range is refused here, because the cast
    // below would turn it into a different depth.
    if (entry.depth < std::numeric_limits<int32_t>::min() || entry.depth > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return coreapi::ScanWorklistChild{.path = entry.path, .depth = static_cast<int32_t>(entry.depth)};
}

// Carries the claim's generation along with the folder, so every later call about the folder names
// the claim it was handed out under.
coreapi::ScanWorklistDirectory coreDirectory(const ScanWorklistStore::Directory& directory)
{
    return {.id = directory.id, .root = directory.root, .path = directory.path,
            .depth = static_cast<int32_t>(directory.depth), .generation = directory.generation};
}

QJsonObject stringMap(const std::map<std::string, std::string>& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object.insert(QString::fromStdString(key), QString::fromStdString(value));
    return object;
}

// An empty object gives an empty map, which is a valid answer and differs from absent. One value
// that is not text refuses the whole map, so an identity is not lost unnoticed.
std::optional<std::map<std::string, std::string>> readStringMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    std::map<std::string, std::string> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return map;
}

// These words are saved inside each candidate's payload and compared again in `decodeCandidate`.
// Changing one makes the files already saved under it unreadable.
const char* placeholderName(WholeMachineCandidate::PlaceholderClass kind)
{
    switch (kind) {
    case WholeMachineCandidate::PlaceholderClass::local: return "local";
    case WholeMachineCandidate::PlaceholderClass::placeholder: return "placeholder";
    case WholeMachineCandidate::PlaceholderClass::damagedOrNeverUploaded: return "damagedOrNeverUploaded";
    case WholeMachineCandidate::PlaceholderClass::unknownAllocation: return "unknownAllocation";
    }
    // Reached only for a value that is none of the named enumerators.
    return "local";
}

}  // namespace

// Fills the hooks with the real calls. The store reaches the core, the free space and the drive
// identities through these members. `createJob`, `loadJobs` and `perform` are called without a
// test and must be set. The space and identity hooks may be empty: space is then measured
// directly, and an identity counts as unknown.
ScanWorklistCore ScanWorklistCore::live()
{
    return ScanWorklistCore{
        .createJob = [](coreapi::ScanWorklistBinding binding,
                        coreapi::ScanWorklistJob job) { return coreapi::scanWorklistCreateJob(binding, job); },
        .loadJobs = [](coreapi::ScanWorklistBinding binding) { return coreapi::scanWorklistLoadJobs(binding); },
        .perform = [](coreapi::ScanWorklistBinding binding, std::string jobID,
                      Operation operation) { return coreapi::scanWorklistPerform(binding, jobID, operation); },
        .availableBytes = &applicationFolderAvailableBytes,
        .driveIdentity = [](const std::string& root) { return ScanDriveIdentity::driveIdentity(root); },
        .smbMountIdentity = [](const std::string& root) { return ScanDriveIdentity::smbMountIdentity(root); },
        .smbShareIdentity = [](const std::string& root) { return ScanDriveIdentity::smbShareIdentity(root); },
    };
}

// The text shown for a failure. Only ENOENT is told apart as "could not find"; any other lookup
// error, such as a denied permission, reads as "could not open". The error code itself appears
// only in `logDescription`.
std::string Failure::description() const
{
    if (kind != Kind::lookupFailed)
        return message;
    if (code == ENOENT)
        return "Ovelmere could not find " + path + ". The drive had no folder or file with that name when it was asked.";
    return "Ovelmere could not open " + path + ".";
}

// Adds the system error number and its text for a failed lookup. Other kinds have no code, so
// their ordinary message is used.
std::string ScanWorklistStore::logDescription(const Failure& failure)
{
    if (failure.kind != Failure::Kind::lookupFailed)
        return failure.description();
    return "Looking up " + failure.path + " failed with system error " + std::to_string(failure.code) + " (" +
           std::strerror(failure.code) + ").";
}

std::optional<Failure> ScanWorklistStore::checkCatalogueReserve(const ScanWorklistCore& core)
{
    const std::optional<uint64_t> available =
        core.availableBytes ? core.availableBytes() : applicationFolderAvailableBytes();
    // Space that cannot be read counts as too little, so no write starts on a guess. Exactly the
    // reserve is enough; one byte less is refused.
    if (!available || *available < kCatalogueReserveBytes)
        return invalid(kReserveText);
    return std::nullopt;
}

// Writes the part of the header that is saved with the job. The job ID, the incarnation and the
// file identity are not in the text; `decodeHeader` takes them from its arguments. Keys and types
// here must stay in step with the checks there, or a header just written by `create` would be
// refused when it is read back.
std::string ScanWorklistStore::encodeHeader(const Header& header)
{
    QJsonArray roots;
    for (const WholeMachineDiscoveryRoot& root : header.roots) {
        QJsonObject object{{"rootPath", QString::fromStdString(root.rootPath)},
                           {"displayName", QString::fromStdString(root.displayName)},
                           {"kindLabel", QString::fromStdString(root.kindLabel)},
                           {"isBootVolume", root.isBootVolume}};
        // Optional values are written only when present. For this key the difference matters: a
        // root that has a reason is skipped by `hasUnfinishedWork` and by the identity lookup in
        // `create`.
        if (root.notWalkableReason)
            object.insert("notWalkableReason", QString::fromStdString(*root.notWalkableReason));
        roots.append(object);
    }
    QJsonObject object{{"version", header.version},
                       {"policyVersion", header.policyVersion},
                       {"createdAt", header.createdAt},
                       {"receiptIncarnation", QString::fromStdString(header.receiptIncarnation)},
                       {"roots", roots},
                       {"sourceIdentities", stringMap(header.sourceIdentities)}};
    if (header.acceptedSelection)
        object.insert("acceptedSelection", *header.acceptedSelection);
    if (header.acceptedLibraries)
        object.insert("acceptedLibraries", *header.acceptedLibraries);
    if (header.networkShareNames)
        object.insert("networkShareNames", stringMap(*header.networkShareNames));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Tests the shape first and the version last, so a readable header of another version gets the
// text that asks for a new scan, while damaged text gets a reading error. A header comes back only
// when all tests have passed.
ScanWorklistStore::Result<ScanWorklistStore::Header> ScanWorklistStore::decodeHeader(const std::string& jobID,
                                                                                     const std::string& payload,
                                                                                     const std::string& incarnation,
                                                                                     const std::string& fileIdentity)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {.failure = invalid("The saved scan header could not be read: " +
                                   parseError.errorString().toStdString() + ".")};
    const QJsonObject object = document.object();
    auto malformed = [] { return Result<Header>{.failure = invalid("The saved scan header is malformed.")}; };
    if (!object.value("version").isDouble() || !object.value("policyVersion").isDouble() ||
        !object.value("createdAt").isDouble() || !object.value("receiptIncarnation").isString() ||
        !object.value("roots").isArray())
        return malformed();

    Header header;
    // A number that is not a whole int, such as 3.5, becomes -1 and then fails the version test
    // below.
    header.version = object.value("version").toInt(-1);
    header.policyVersion = object.value("policyVersion").toInt(-1);
    header.createdAt = object.value("createdAt").toDouble();
    header.receiptIncarnation = object.value("receiptIncarnation").toString().toStdString();
    for (const QJsonValue& value : object.value("roots").toArray()) {
        const QJsonObject root = value.toObject();
        // The path is the only required part of a root, because drives and files are matched by
        // it. An item that is not an object reads as an empty one and is refused here too. Missing
        // names get plain defaults: an empty display name, "Unknown" and not the boot volume.
        if (!root.value("rootPath").isString())
            return malformed();
        WholeMachineDiscoveryRoot decoded{.rootPath = root.value("rootPath").toString().toStdString(),
                                          .displayName = root.value("displayName").toString().toStdString(),
                                          .kindLabel = root.value("kindLabel").toString("Unknown").toStdString(),
                                          .isBootVolume = root.value("isBootVolume").toBool()};
        if (root.value("notWalkableReason").isString())
            decoded.notWalkableReason = root.value("notWalkableReason").toString().toStdString();
        header.roots.push_back(std::move(decoded));
    }
    // The map may be empty but must be there. A missing key would otherwise look like a scan for
    // which no drive could be identified.
    const auto identities = readStringMap(object.value("sourceIdentities"));
    if (!identities)
        return malformed();
    header.sourceIdentities = *identities;
    // A null counts as absent, so the member is set only when there is a real value to hand on.
    if (object.contains("acceptedSelection") && !object.value("acceptedSelection").isNull())
        header.acceptedSelection = object.value("acceptedSelection");
    if (object.contains("acceptedLibraries") && !object.value("acceptedLibraries").isNull())
        header.acceptedLibraries = object.value("acceptedLibraries");
    if (object.contains("networkShareNames") && !object.value("networkShareNames").isNull()) {
        // Unlike a missing key, a damaged map refuses the header. Dropping it would make
        // `confirmSameDrive` report a reconnected network drive as impossible to confirm.
        header.networkShareNames = readStringMap(object.value("networkShareNames"));
        if (!header.networkShareNames)
            return malformed();
    }
    if (header.version != 3 || header.policyVersion != 1 || header.receiptIncarnation.empty())
        return {.failure = invalid("This saved scan format or policy is unavailable. Start a new scan.")};
    // Set from the job row and the binding rather than from the payload, so the header names the
    // catalogue it was actually read from.
    header.jobID = jobID;
    header.incarnation = incarnation;
    header.fileIdentity = fileIdentity;
    return {.value = std::move(header)};
}

std::string ScanWorklistStore::encodeCandidate(const WholeMachineCandidate& candidate)
{
    // A walk encodes every file it finds, so the usual candidate (printable ASCII names, a size a
    // double holds exactly) is written here, byte for byte as the JSON writer writes it: keys in
    // order, the size as an integer. Anything else goes through the writer.
    const auto plain = [](std::string_view text) {
        // Quotation marks, backslashes and control characters need escaping, so they rule out the
        // direct form. Bytes of 0x80 and above fail as well, whether char is signed (they are then
        // negative) or unsigned (they are then above 0x7f), so names outside ASCII go through the
        // writer.
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    };
    // Below 2^53 every whole number has an exact double, so the digits written directly are the
    // ones the writer would give. A size of 2^53 or more, or a negative one, takes the slower
    // path.
    constexpr int64_t kExactInDouble = int64_t{1} << 53;
    if (plain(candidate.path) && plain(candidate.extensionLowered) && candidate.logicalSizeBytes >= 0 &&
        candidate.logicalSizeBytes < kExactInDouble) {
        const std::string size = std::to_string(candidate.logicalSizeBytes);
        const std::string_view kind = placeholderName(candidate.placeholderClass);
        std::string json;
        // The fixed keys and marks take 75 characters, so 80 plus the four values is enough and
        // the string does not grow while it is filled.
        json.reserve(80 + candidate.path.size() + candidate.extensionLowered.size() + size.size() + kind.size());
        // The keys must stay in alphabetical order to match the writer. A file "/a/b.jpg" of 10
        // bytes with the extension text jpg gives
        // {"extensionLowered":"jpg","logicalSizeBytes":10,"path":"/a/b.jpg","placeholderClass":"local"}.
        json.append(R"({"extensionLowered":")").append(candidate.extensionLowered);
        json.append(R"(","logicalSizeBytes":)").append(size);
        json.append(R"(,"path":")").append(candidate.path);
        json.append(R"(","placeholderClass":")").append(kind).append(R"("})");
        return json;
    }
    // The order of the keys here does not matter, since QJsonObject keeps them sorted.
    const QJsonObject object{{"path", QString::fromStdString(candidate.path)},
                             {"extensionLowered", QString::fromStdString(candidate.extensionLowered)},
                             {"logicalSizeBytes", static_cast<double>(candidate.logicalSizeBytes)},
                             {"placeholderClass", placeholderName(candidate.placeholderClass)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Reads both forms `encodeCandidate` writes, as they are the same JSON. All four keys are
// required, and absent is the answer for any that is missing or of the wrong type; `addPending`
// turns that into a failure for the whole batch.
std::optional<WholeMachineCandidate> ScanWorklistStore::decodeCandidate(const std::string& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value("path").isString() || !object.value("extensionLowered").isString() ||
        !object.value("logicalSizeBytes").isDouble() || !object.value("placeholderClass").isString())
        return std::nullopt;
    WholeMachineCandidate candidate{.path = object.value("path").toString().toStdString(),
                                    .extensionLowered = object.value("extensionLowered").toString().toStdString(),
                                    .logicalSizeBytes = static_cast<int64_t>(object.value("logicalSizeBytes").toDouble())};
    const std::string kind = object.value("placeholderClass").toString().toStdString();
    // The saved word is compared with the name of each class, and an unknown word refuses the
    // record. A new class has to be added to this list as well as to `placeholderName`, or its
    // files could be saved but not read back.
    for (const auto value : {WholeMachineCandidate::PlaceholderClass::local, WholeMachineCandidate::PlaceholderClass::placeholder,
                             WholeMachineCandidate::PlaceholderClass::damagedOrNeverUploaded,
                             WholeMachineCandidate::PlaceholderClass::unknownAllocation})
        if (kind == placeholderName(value)) {
            candidate.placeholderClass = value;
            return candidate;
        }
    return std::nullopt;
}

// The binding is built from `m_header`, not from the parameter, which has already been moved from.
// This needs `m_header` to be declared before `m_binding` in the class, because members are
// initialised in the order of their declaration.
ScanWorklistStore::ScanWorklistStore(ScanWorklistCore core, Header header)
    : m_core(std::move(core)),
      m_header(std::move(header)),
      m_binding{.incarnation = m_header.incarnation, .fileIdentity = m_header.fileIdentity}
{
}

// Builds the header, saves it as a new job and returns a store made from what the core answered.
// The identities of the drives are taken at this moment or from the user's selection, and later
// reads are held against them by `confirmSameDrive`.
ScanWorklistStore::Result<ScanWorklistStore> ScanWorklistStore::create(
    ScanWorklistCore core, const std::string& incarnation, const std::string& fileIdentity,
    std::vector<WholeMachineDiscoveryRoot> roots, const std::string& jobID, std::optional<QJsonValue> acceptedSelection,
    std::optional<QJsonValue> acceptedLibraries, std::optional<std::map<std::string, std::string>> selectionIdentities)
{
    if (auto failure = checkCatalogueReserve(core))
        return {.failure = failure};
    // The time is kept in seconds since 2001: a clock at 1000000000 seconds since 1970 is saved as
    // 21692800.
    Header header{.createdAt = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset,
                  .receiptIncarnation = incarnation,
                  .acceptedSelection = std::move(acceptedSelection),
                  .acceptedLibraries = std::move(acceptedLibraries)};
    // Records which drive stands behind each root that can be walked. A root whose identity cannot
    // be read gets no entry, and `confirmSameDrive` then refuses it.
    for (const WholeMachineDiscoveryRoot& root : roots) {
        if (root.notWalkableReason || !core.driveIdentity)
            continue;
        if (const auto identity = core.driveIdentity(root.rootPath))
            header.sourceIdentities[root.rootPath] = *identity;
    }
    for (WholeMachineDiscoveryRoot root : roots) {
        // Identities recorded at selection time win over those just measured. If the drive at a
        // root was exchanged in between, the header still names the selected one and
        // `confirmSameDrive` will notice. A root the selection has no identity for loses its
        // measured one and is marked as not walkable. Roots that already have a reason keep it.
        if (!root.notWalkableReason && selectionIdentities) {
            const auto recorded = selectionIdentities->find(root.rootPath);
            if (recorded != selectionIdentities->end()) {
                header.sourceIdentities[root.rootPath] = recorded->second;
            } else {
                header.sourceIdentities.erase(root.rootPath);
                root.notWalkableReason = kUnverifiedText;
            }
        }
        header.roots.push_back(std::move(root));
    }
    std::map<std::string, std::string> shares;
    for (const auto& [rootPath, identity] : header.sourceIdentities) {
        // Only network mounts get a share name; `rfind` with position 0 tests just the start of
        // the text. The name lets `confirmSameDrive` recognise the same share after a reconnect
        // has changed the mount identity.
        if (identity.rfind("smb-mount-v1|", 0) != 0 || !core.smbShareIdentity)
            continue;
        if (const auto share = core.smbShareIdentity(rootPath))
            shares[rootPath] = *share;
    }
    // With no shares the member stays absent, so the key is not written into the header at all.
    if (!shares.empty())
        header.networkShareNames = std::move(shares);

    const coreapi::ScanWorklistBinding binding{.incarnation = incarnation, .fileIdentity = fileIdentity};
    const Result<Outcome::Job> answer =
        expect<Outcome::Job>({.value = core.createJob(binding, {.jobId = jobID, .payload = encodeHeader(header)})});
    if (answer.failure)
        return {.failure = answer.failure};
    // A job answer without a job is valid for `loadJobs`, where it means that nothing is saved,
    // but not after a create.
    if (!answer.value->job)
        return {.failure = database(kUnexpected)};
    // The store is built from the job the core returned and not from the header assembled above,
    // so its job ID and contents agree with the catalogue. This also proves that the saved text
    // can be read back.
    Result<Header> stored = decodeHeader(answer.value->job->jobId, answer.value->job->payload, incarnation, fileIdentity);
    if (stored.failure)
        return {.failure = stored.failure};
    return {.value = ScanWorklistStore(std::move(core), std::move(*stored.value))};
}

// Reads the job the catalogue holds now. There are three answers: a failure, a success with an
// empty inner value when no job is saved, and a success with the header. Callers must test the
// failure before they look at the inner value.
ScanWorklistStore::Result<std::optional<ScanWorklistStore::Header>> ScanWorklistStore::currentHeader(
    const ScanWorklistCore& core, const coreapi::ScanWorklistBinding& binding)
{
    const Result<Outcome::Job> answer = expect<Outcome::Job>({.value = core.loadJobs(binding)});
    if (answer.failure)
        return {.failure = answer.failure};
    if (!answer.value->job)
        return {.value = std::optional<Header>()};
    Result<Header> header =
        decodeHeader(answer.value->job->jobId, answer.value->job->payload, binding.incarnation, binding.fileIdentity);
    if (header.failure)
        return {.failure = header.failure};
    return {.value = std::optional<Header>(std::move(*header.value))};
}

ScanWorklistStore::Result<ScanWorklistStore> ScanWorklistStore::open(ScanWorklistCore core, const std::string& jobID,
                                                                     const coreapi::ScanWorklistBinding& binding)
{
    Result<std::optional<Header>> current = currentHeader(core, binding);
    if (current.failure)
        return {.failure = current.failure};
    // No saved job and a job with another ID are treated alike: the scan the caller remembers has
    // been replaced or removed, so its ID must not be used for further work.
    if (!*current.value || (*current.value)->jobID != jobID)
        return {.failure = invalid("The saved scan is no longer current for this catalog.")};
    return {.value = ScanWorklistStore(std::move(core), std::move(**current.value))};
}

// Sends one operation under this store's binding and job. The result always holds a value at this
// level; a refusal by the core sits inside the outcome and is taken out by `expect`.
ScanWorklistStore::Result<Outcome> ScanWorklistStore::perform(Operation operation) const
{
    return {.value = m_core.perform(m_binding, m_header.jobID, std::move(operation))};
}

// For writes with nothing to return. The reserve is tested before every call, so a long scan stops
// between two writes when space runs low. Absent means that the core answered Done.
std::optional<Failure> ScanWorklistStore::performExpectingDone(Operation operation) const
{
    if (auto failure = checkCatalogueReserve(m_core))
        return failure;
    return expect<Outcome::Done>(perform(std::move(operation))).failure;
}

// Reads a named state value. An empty inner value is a success and means that the core has no
// value under the key. The reserve is not checked, so saved progress can still be read when space
// is low.
ScanWorklistStore::Result<std::optional<std::string>> ScanWorklistStore::performExpectingState(Operation operation) const
{
    const auto answer = expect<Outcome::State>(perform(std::move(operation)));
    if (answer.failure)
        return {.failure = answer.failure};
    return {.value = answer.value->value};
}

ScanWorklistStore::Result<bool> ScanWorklistStore::performExpectingFlag(Operation operation) const
{
    const auto answer = expect<Outcome::Flag>(perform(std::move(operation)));
    if (answer.failure)
        return {.failure = answer.failure};
    return {.value = answer.value->value};
}

// For writes that report how many rows they touched. Callers repeat them until the number is 0,
// and the reserve is tested again on each round.
ScanWorklistStore::Result<int64_t> ScanWorklistStore::performExpectingNumber(Operation operation) const
{
    if (auto failure = checkCatalogueReserve(m_core))
        return {.failure = failure};
    const auto answer = expect<Outcome::Number>(perform(std::move(operation)));
    if (answer.failure)
        return {.failure = answer.failure};
    return {.value = answer.value->value};
}

// Counts the files of all the header's roots, also those that are not walkable. The total is
// worked out here from the three states: 5 pending, 3 acknowledged and 2 retryable make 10.
ScanWorklistStore::Result<ScanWorklistStore::Counts> ScanWorklistStore::counts() const
{
    Operation::Counts operation;
    for (const WholeMachineDiscoveryRoot& root : m_header.roots)
        operation.roots.push_back(root.rootPath);
    const auto answer = expect<Outcome::Counts>(perform({.value = operation}));
    if (answer.failure)
        return {.failure = answer.failure};
    const Outcome::Counts& c = *answer.value;
    return {.value = Counts{.total = c.pending + c.acknowledged + c.retryable,
                           .pending = c.pending,
                           .acknowledged = c.acknowledged,
                           .retryable = c.retryable,
                           .hasUnfinishedDiscovery = c.hasUnfinishedDiscovery}};
}

// All entries are converted before the core is called, so one depth out of range means that none
// of the folders is sent.
std::optional<Failure> ScanWorklistStore::seedDirectories(const std::string& root,
                                                          const std::vector<DirectoryEntry>& paths) const
{
    Operation::Seed seed{.root = root};
    for (const DirectoryEntry& entry : paths) {
        const auto child = childOf(entry);
        if (!child)
            return invalid(kDepthText);
        seed.paths.push_back(*child);
    }
    return performExpectingDone({.value = std::move(seed)});
}

// Takes one folder of the root for the caller to read. A success with an empty inner value means
// that the core had no folder to give. The returned generation has to be passed on unchanged in
// the calls that stage, seal or block the folder.
ScanWorklistStore::Result<std::optional<ScanWorklistStore::Directory>> ScanWorklistStore::claim(
    const std::string& root) const
{
    if (auto failure = checkCatalogueReserve(m_core))
        return {.failure = failure};
    // Each claim gets a fresh UUID, so two claims of the same folder can be told apart.
    const std::string generation = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto answer = expect<Outcome::Directory>(perform({.value = Operation::Claim{.root = root, .generation = generation}}));
    if (answer.failure)
        return {.failure = answer.failure};
    if (!answer.value->directory)
        return {.value = std::optional<Directory>()};
    const coreapi::ScanWorklistDirectory& claimed = *answer.value->directory;
    if (answer.value->needsCleanup) {
        // The core removes leftovers in portions and says how many went, so the call is repeated
        // until it answers 0. The folder is handed out only after that; returning earlier would
        // mix old entries with those of the new reading.
        while (true) {
            const Result<int64_t> removed = performExpectingNumber({.value = Operation::CleanAbandoned{.directory = claimed}});
            if (removed.failure)
                return {.failure = removed.failure};
            if (*removed.value == 0)
                break;
        }
    }
    return {.value = Directory{.id = claimed.id, .root = claimed.root, .path = claimed.path,
                               .depth = claimed.depth, .generation = claimed.generation}};
}

std::optional<Failure> ScanWorklistStore::stage(const Directory& directory,
                                                const std::vector<WholeMachineCandidate>& candidates,
                                                const std::vector<DirectoryEntry>& children) const
{
    // The bound holds for each list separately, so a batch may carry the full number of files and
    // the full number of folders. A larger one is refused as a whole, not cut.
    if (candidates.size() > kStagingBound || children.size() > kStagingBound)
        return invalid("The scan staging batch exceeded its bound.");
    Operation::Stage stage{.directory = coreDirectory(directory)};
    // The flag is set for the class `placeholder` only. Files that are damaged or of unknown
    // allocation are sent with false, and their class is still found in the payload.
    for (const WholeMachineCandidate& candidate : candidates)
        stage.candidates.push_back({.path = candidate.path,
                                    .payload = encodeCandidate(candidate),
                                    .placeholder = candidate.placeholderClass ==
                                                   WholeMachineCandidate::PlaceholderClass::placeholder});
    for (const DirectoryEntry& entry : children) {
        const auto child = childOf(entry);
        if (!child)
            return invalid(kDepthText);
        stage.children.push_back(*child);
    }
    return performExpectingDone({.value = std::move(stage)});
}

// Ends the reading of a claimed folder. The identity may be absent, and the metrics text is passed
// on as it is without being parsed here.
std::optional<Failure> ScanWorklistStore::seal(const Directory& directory, std::optional<std::string> identity,
                                               const std::string& metricsJson) const
{
    return performExpectingDone(
        {.value = Operation::Seal{.directory = coreDirectory(directory), .identity = std::move(identity), .metrics = metricsJson}});
}

// Claims several folders of one root in a single call. They share one new generation in the
// request, and `heldGeneration` goes to the core as given. An empty list is a success and means
// that there was nothing to claim.
ScanWorklistStore::Result<std::vector<ScanWorklistStore::Directory>> ScanWorklistStore::claimMany(
    const std::string& root, int64_t limit, const std::string& heldGeneration) const
{
    // Checked before the cast below, which would turn -1 into 4294967295.
    if (limit < 1 || limit > static_cast<int64_t>(kClaimBound))
        return {.failure = invalid("Invalid discovery claim size.")};
    if (auto failure = checkCatalogueReserve(m_core))
        return {.failure = failure};
    const std::string generation = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto answer = expect<Outcome::Directories>(perform(
        {.value = Operation::ClaimMany{.root = root, .generation = generation, .limit = static_cast<uint32_t>(limit),
                                      .held = heldGeneration}}));
    if (answer.failure)
        return {.failure = answer.failure};
    std::vector<Directory> claimed;
    const std::set<int64_t> needingCleanup(answer.value->needingCleanup.begin(), answer.value->needingCleanup.end());
    for (const coreapi::ScanWorklistDirectory& directory : answer.value->directories) {
        const bool abandoned = needingCleanup.contains(directory.id);
        // The condition does not change inside the loop: a folder that needs no cleaning skips it,
        // and one that does leaves by the break once a round removes 0 entries. Folders are
        // cleaned one after another before any of them is returned.
        while (abandoned) {
            const Result<int64_t> removed =
                performExpectingNumber({.value = Operation::CleanAbandoned{.directory = directory}});
            if (removed.failure)
                return {.failure = removed.failure};
            if (*removed.value == 0)
                break;
        }
        claimed.push_back({.id = directory.id, .root = directory.root, .path = directory.path,
                           .depth = directory.depth, .generation = directory.generation});
    }
    return {.value = std::move(claimed)};
}

// Turns one finished folder into the form the core takes, applying the same bounds and depth test
// as `stage`. It sends nothing, so encoding many files can be done ahead of the call to
// `stageAndSeal` that writes them.
ScanWorklistStore::Result<coreapi::ScanWorklistFinishedFolder> ScanWorklistStore::prepareFolder(
    const FinishedFolder& folder)
{
    if (folder.candidates.size() > kStagingBound || folder.children.size() > kStagingBound)
        return {.failure = invalid("The scan staging batch exceeded its bound.")};
    coreapi::ScanWorklistFinishedFolder finished{.directory = coreDirectory(folder.directory), .identity = folder.identity};
    finished.candidates.reserve(folder.candidates.size());
    for (const WholeMachineCandidate& candidate : folder.candidates)
        finished.candidates.push_back({.path = candidate.path,
                                       .payload = encodeCandidate(candidate),
                                       .placeholder = candidate.placeholderClass ==
                                                      WholeMachineCandidate::PlaceholderClass::placeholder});
    for (const DirectoryEntry& entry : folder.children) {
        const auto child = childOf(entry);
        if (!child)
            return {.failure = invalid(kDepthText)};
        finished.children.push_back(*child);
    }
    return {.value = std::move(finished)};
}

// Prepares every folder before anything is sent, so a single bad folder leaves the worklist
// untouched by this call.
std::optional<Failure> ScanWorklistStore::stageAndSeal(const std::vector<FinishedFolder>& folders,
                                                       const std::string& metricsJson) const
{
    std::vector<coreapi::ScanWorklistFinishedFolder> prepared;
    for (const FinishedFolder& folder : folders) {
        auto finished = prepareFolder(folder);
        if (finished.failure)
            return finished.failure;
        prepared.push_back(std::move(*finished.value));
    }
    return stageAndSeal(std::move(prepared), metricsJson);
}

// Takes folders already made ready by `prepareFolder` and sends them all in one operation with one
// metrics text. The bounds are not tested again here.
std::optional<Failure> ScanWorklistStore::stageAndSeal(std::vector<coreapi::ScanWorklistFinishedFolder> folders,
                                                       const std::string& metricsJson) const
{
    return performExpectingDone({.value = Operation::StageAndSeal{.folders = std::move(folders), .metrics = metricsJson}});
}

std::optional<Failure> ScanWorklistStore::block(const Directory& directory, const std::string& reason) const
{
    return performExpectingDone({.value = Operation::Block{.directory = coreDirectory(directory), .reason = reason}});
}

ScanWorklistStore::Result<bool> ScanWorklistStore::wasVisited(const std::string& root, const std::string& identity) const
{
    return performExpectingFlag({.value = Operation::WasVisited{.root = root, .identity = identity}});
}

ScanWorklistStore::Result<bool> ScanWorklistStore::hasUnfinished(const std::string& root) const
{
    return performExpectingFlag({.value = Operation::HasUnfinished{.root = root}});
}

ScanWorklistStore::Result<std::optional<ScanWorklistStore::BlockedDirectories>> ScanWorklistStore::blockedDirectories(
    const std::string& root) const
{
    const auto answer = expect<Outcome::BlockedDirectories>(perform({.value = Operation::BlockedDirectories{.root = root}}));
    if (answer.failure)
        return {.failure = answer.failure};
    // No blocked folders is reported as an empty inner value, so a caller that gets a value knows
    // the count is at least 1. The count comes from the core and not from the number of samples,
    // and the two need not be equal.
    if (answer.value->count < 1)
        return {.value = std::optional<BlockedDirectories>()};
    BlockedDirectories blocked{.count = answer.value->count};
    for (const coreapi::ScanWorklistBlocked& sample : answer.value->samples)
        blocked.samples.push_back({.path = sample.path, .reason = sample.reason});
    return {.value = std::optional<BlockedDirectories>(std::move(blocked))};
}

// Reads one page of placeholder files. The starting ID and the limit go to the core as given, with
// no bound applied here.
ScanWorklistStore::Result<std::vector<coreapi::ScanWorklistPlaceholder>> ScanWorklistStore::placeholders(
    const std::string& root, int64_t afterID, uint32_t limit) const
{
    const auto answer = expect<Outcome::Placeholders>(
        perform({.value = Operation::Placeholders{.root = root, .afterId = afterID, .limit = limit}}));
    if (answer.failure)
        return {.failure = answer.failure};
    return {.value = answer.value->items};
}

std::optional<Failure> ScanWorklistStore::retryFailed() const
{
    // Each round is a separate operation that reports how many files it changed, and the loop ends
    // when a round changes none. A failure, including low space, ends it with the earlier rounds
    // already done; calling again continues from there.
    while (true) {
        const Result<int64_t> changed = performExpectingNumber({.value = Operation::RetryFailed{}});
        if (changed.failure)
            return changed.failure;
        if (*changed.value < 1)
            return std::nullopt;
    }
}

// Reads the pending files of one folder, at most `limit`. An empty inner value means that nothing
// is pending for these arguments. Files tried before are also listed in `previouslyAttemptedIDs`.
ScanWorklistStore::Result<std::optional<ScanWorklistStore::SavedBatch>> ScanWorklistStore::pendingBatch(
    int64_t afterID, int64_t limit, std::optional<std::vector<std::string>> eligibleRoots) const
{
    if (limit < 1 || limit > static_cast<int64_t>(kStagingBound))
        return {.failure = invalid("Invalid scan read batch size.")};
    const auto answer = expect<Outcome::Batch>(perform({.value = Operation::PendingBatch{
        .afterId = afterID, .limit = static_cast<uint32_t>(limit), .eligibleRoots = std::move(eligibleRoots)}}));
    if (answer.failure)
        return {.failure = answer.failure};
    if (answer.value->items.empty())
        return {.value = std::optional<SavedBatch>()};
    SavedBatch batch{.root = answer.value->root, .directoryPath = answer.value->directoryPath};
    if (auto failure = addPending(batch, answer.value->items))
        return {.failure = failure};
    return {.value = std::optional<SavedBatch>(std::move(batch))};
}

// The shared body of `pendingBatches` and `pendingStep`. The two operations have the same fields
// and differ in the type sent to the core and in the largest `limit`: `kStagingBound` for the
// first and `kStepBound` for the second. The number of folders has the same bound in both. Both
// ranges are tested before the values are narrowed to 32 bits.
template <typename Read>
ScanWorklistStore::Result<std::vector<ScanWorklistStore::SavedBatch>> ScanWorklistStore::pendingFolders(
    size_t fileBound, int64_t afterID, int64_t limit, std::optional<std::vector<std::string>> eligibleRoots, int64_t folders) const
{
    if (limit < 1 || limit > static_cast<int64_t>(fileBound))
        return {.failure = invalid("Invalid scan read batch size.")};
    if (folders < 1 || folders > static_cast<int64_t>(kStagingBound))
        return {.failure = invalid("Invalid scan read folder count.")};
    return savedBatches(perform({.value = Read{.afterId = afterID, .limit = static_cast<uint32_t>(limit),
                                               .eligibleRoots = std::move(eligibleRoots), .folders = static_cast<uint32_t>(folders)}}));
}

ScanWorklistStore::Result<std::vector<ScanWorklistStore::SavedBatch>> ScanWorklistStore::pendingBatches(
    int64_t afterID, int64_t limit, std::optional<std::vector<std::string>> eligibleRoots, int64_t folders) const
{
    return pendingFolders<Operation::PendingBatches>(kStagingBound, afterID, limit, std::move(eligibleRoots), folders);
}

ScanWorklistStore::Result<std::vector<ScanWorklistStore::SavedBatch>> ScanWorklistStore::pendingStep(
    int64_t afterID, int64_t limit, std::optional<std::vector<std::string>> eligibleRoots, int64_t folders) const
{
    return pendingFolders<Operation::PendingStep>(kStepBound, afterID, limit, std::move(eligibleRoots), folders);
}

// Keeps the core's grouping by folder and its order. One unreadable file record fails the whole
// read instead of leaving a gap. When nothing is pending the list is empty, unlike `pendingBatch`,
// which answers with an empty inner value.
ScanWorklistStore::Result<std::vector<ScanWorklistStore::SavedBatch>> ScanWorklistStore::savedBatches(
    Result<Outcome> outcome)
{
    const auto answer = expect<Outcome::Batches>(std::move(outcome));
    if (answer.failure)
        return {.failure = answer.failure};
    std::vector<SavedBatch> batches;
    for (const coreapi::ScanWorklistFolderBatch& read : answer.value->batches) {
        SavedBatch batch{.root = read.root, .directoryPath = read.directoryPath};
        if (auto failure = addPending(batch, read.items))
            return {.failure = failure};
        batches.push_back(std::move(batch));
    }
    return {.value = std::move(batches)};
}

// Compares the drive now at `root` with the one recorded in the header; absent means the same
// drive. Local drives must match exactly. Network drives get a second chance through their share
// name, because a reconnect can change the mount identity while the share stays the same.
std::optional<Failure> ScanWorklistStore::confirmSameDrive(const std::string& root) const
{
    const Failure notConfirmed =
        invalid("Ovelmere could not confirm that " + root + " is the same drive the scan began with, so it was not read.");
    const auto recorded = m_header.sourceIdentities.find(root);
    // `create` leaves out a root it could not identify, so there is nothing to compare with and
    // the root is refused.
    if (recorded == m_header.sourceIdentities.end())
        return notConfirmed;
    if (recorded->second.rfind("smb-mount-v1|", 0) != 0) {
        // A missing hook counts like a drive that cannot be identified. That case gets its own
        // message, apart from a drive that was identified and is a different one.
        const std::optional<std::string> current = m_core.driveIdentity ? m_core.driveIdentity(root) : std::nullopt;
        if (!current)
            return invalid("Ovelmere could not tell which drive " + root + " is, so it cannot be scanned as a saved scan.");
        return *current == recorded->second ? std::nullopt : std::optional<Failure>(notConfirmed);
    }
    // The same mount as at the start needs no further test. An absent identity is not equal to the
    // recorded text and falls through to the share name.
    if (m_core.smbMountIdentity && m_core.smbMountIdentity(root) == recorded->second)
        return std::nullopt;
    // The empty iterator only gives both branches the same type. It must not be compared with
    // anything, so the next condition tests `networkShareNames` first and stops there when the map
    // is absent.
    const auto share = m_header.networkShareNames ? m_header.networkShareNames->find(root)
                                                  : std::map<std::string, std::string>::const_iterator();
    if (!m_header.networkShareNames || share == m_header.networkShareNames->end())
        return invalid("The network drive at " + root +
                       " was disconnected or reconnected after the scan began, so Ovelmere cannot confirm it is the same "
                       "drive. Start a new scan to include it.");
    const std::optional<std::string> current = m_core.smbShareIdentity ? m_core.smbShareIdentity(root) : std::nullopt;
    if (!current)
        return invalid("The network drive at " + root + " is not connected, so it was not read.");
    // The mount identity has already differed at this point, so the share name decides: an equal
    // one means a reconnect to the same share and is accepted, another one means a different drive
    // at the same place.
    if (*current != share->second)
        return invalid("A different network drive is connected at " + root +
                       " than the one the scan began with, so it was not read. Start a new scan to include it.");
    return std::nullopt;
}

// Checks that a saved path still leads to a place inside its root without passing through a link.
// It first tests the text alone, then asks the file system about each part below the root. Absent
// means that the path may be used as it stands at this moment.
std::optional<Failure> ScanWorklistStore::revalidateSavedPath(const std::string& path, const std::string& root)
{
    const Failure outside = invalid("A saved folder is no longer inside the drive it was found on, so it was not read.");
    // The slash at the end keeps neighbours apart: with root "/Volumes/A" the path "/Volumes/AB/x"
    // does not count as inside. For "/" no second slash is added, since no path would begin with
    // "//".
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (path != root && path.rfind(prefix, 0) != 0)
        return outside;
    auto parts = [](const std::string& text) {
        std::vector<std::string> found;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find('/', start), text.size());
            if (end > start)
                found.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return found;
    };
    // "/Volumes/A/../B" begins with the right prefix and yet leads out of the root, so dot parts
    // are refused before the disk is asked.
    for (const std::string& part : parts(path))
        if (part == "." || part == "..")
            return outside;
    std::string current = root;
    // Goes down one part at a time. Root "/Volumes/A" with path "/Volumes/A/x/y.jpg" looks up
    // "/Volumes/A/x" and then the file; the root itself is not looked up. Testing only the full
    // path would miss a link in the middle, because the system follows those.
    for (const std::string& part : parts(path.substr(root.size()))) {
        current = current == "/" ? "/" + part : current + "/" + part;
        struct stat facts {};
        // lstat describes a link itself where stat would describe its target, so the test below
        // depends on it. A failed lookup keeps the exact part and its error code for `description`
        // and `logDescription`.
        if (::lstat(current.c_str(), &facts) != 0)
            return Failure{.kind = Failure::Kind::lookupFailed, .path = current, .code = errno};
        if (S_ISLNK(facts.st_mode))
            return invalid("A folder on the saved path is now a shortcut to somewhere else, so it was not followed: " +
                           current);
    }
    return std::nullopt;
}

// Decides whether a saved file may still be read, going from the general to the particular: form
// of the path, root, drive, links, containing folders, type, and the file itself. Each step relies
// on the ones before it, and the first that fails gives the message. Nothing is remembered, so the
// answer holds only for the moment of the call.
std::optional<Failure> ScanWorklistStore::confirmSavedFileEligible(const WholeMachineCandidate& file,
                                                                    const std::optional<std::string>& expectedRoot) const
{
    const std::string& path = file.path;
    const Failure noSource = invalid("The saved file path no longer has its approved source: " + path);
    if (!isPlainAbsolutePath(path))
        return noSource;
    const WholeMachineDiscoveryRoot* chosen = nullptr;
    for (const WholeMachineDiscoveryRoot& root : m_header.roots) {
        // With an expected root only that one is considered, even if a deeper root would also
        // contain the file.
        if (expectedRoot && root.rootPath != *expectedRoot)
            continue;
        const bool under = root.rootPath == "/" ? path.starts_with("/") : path.starts_with(root.rootPath + "/");
        // The longest matching root wins. With roots "/" and "/Volumes/A", the file
        // "/Volumes/A/x.jpg" belongs to the second and is held against that drive's identity.
        if (under && (!chosen || root.rootPath.size() > chosen->rootPath.size()))
            chosen = &root;
    }
    if (!chosen)
        return noSource;
    const std::string& root = chosen->rootPath;
    // The drive is confirmed before the path is looked up. If another drive is mounted at the same
    // place, the user hears about the drive and not about a missing folder.
    if (auto failure = confirmSameDrive(root))
        return failure;
    if (auto failure = revalidateSavedPath(path, root))
        return failure;

    // Goes up from the file's folder and stops before the root, so the root's own name is not
    // tested. For "/Volumes/A/x/y/z.jpg" with root "/Volumes/A" it tests "/Volumes/A/x/y" and then
    // "/Volumes/A/x". Under the root "/", the cut after "/a" leaves empty text, which ends the
    // loop.
    for (std::string folder = path.substr(0, path.find_last_of('/')); !folder.empty() && folder != root && folder != "/";
         folder = folder.substr(0, folder.find_last_of('/'))) {
        struct stat facts {};
        if (::lstat(folder.c_str(), &facts) != 0)
            return Failure{.kind = Failure::Kind::lookupFailed, .path = folder, .code = errno};
        const std::string name = folder.substr(folder.find_last_of('/') + 1);
        // A hidden folder, something that is no longer a folder, or one that `shouldDescend` now
        // declines rules out every file below it.
        const bool excluded = name.starts_with(".") || !S_ISDIR(facts.st_mode) || !shouldDescend(folder);
        if (excluded)
            return invalid("A saved file's containing directory is now excluded: " + folder);
    }
    // Asked again for each file, so the package and extension rules in force now decide, not those
    // at the time the file was saved.
    if (pathLiesInsidePackage(path) || !isSupportedExtension(lowerExtension(path)))
        return invalid("The saved file is no longer eligible for this scan: " + path);
    struct stat facts {};
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Because of lstat, a link is not a regular file and is refused even when it points to one. A
    // missing file has normally been reported by `revalidateSavedPath` already; this catches one
    // that went away since. The lookup has to come first, as the facts are filled only when it
    // succeeds.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || name.starts_with("."))
        return invalid("The saved file is unavailable or excluded: " + path);
    return std::nullopt;
}

// Tells whether any root still has folders to look through. It stops at the first root that is
// unfinished or fails. A header in which no root can be walked gives false.
ScanWorklistStore::Result<bool> ScanWorklistStore::hasUnfinishedWork() const
{
    for (const WholeMachineDiscoveryRoot& root : m_header.roots) {
        // Roots that cannot be walked are left out; without this, one that had no seed value would
        // keep the scan unfinished for good.
        if (root.notWalkableReason)
            continue;
        const auto seeded = performExpectingState({.value = Operation::ReadState{.key = "seed:" + root.rootPath}});
        if (seeded.failure)
            return {.failure = seeded.failure};
        // Without a seed value the root's first folders were not recorded as seeded, so an empty
        // worklist there must not be taken for a finished one.
        if (!*seeded.value)
            return {.value = true};
        // The value is the JSON text of a bool, compared as plain text. Anything else is a
        // failure, since a guess could either repeat work or end the scan too early.
        if (**seeded.value != "true" && **seeded.value != "false")
            return {.failure = invalid("The saved scan value \"seed:" + root.rootPath + "\" could not be read.")};
        if (**seeded.value == "false")
            return {.value = true};
        const Result<bool> unfinished = hasUnfinished(root.rootPath);
        // `unfinished` already holds the right answer in both cases, a failure or true. Only a
        // clear false goes on to the next root.
        if (unfinished.failure || *unfinished.value)
            return unfinished;
    }
    return {.value = false};
}

}  // namespace ovelmere
