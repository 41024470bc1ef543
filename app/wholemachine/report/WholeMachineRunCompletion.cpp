/*
 * Turns the facts of a scan run into receipts, report figures and saved state, and reads that
 * state back. Saved values are JSON texts under string keys in the scan worklist store, which is
 * passed to each function that needs it; nothing else is shared between calls. Starting a run
 * stores its choices and ends with the phase "ingesting"; saving it later moves the phase to
 * "paused" or "ingestSettled", and readSavedRunState gathers phase, completion snapshot and counts
 * for a resume. Store failures are handed up as they came, an absent key has a meaning of its own,
 * and a present but unreadable value is refused rather than replaced by a default.
 */
#include "app/wholemachine/report/WholeMachineRunCompletion.h"

#include <cmath>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include "app/scan/common/CheckedConversions.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/report/WholeMachineScanSummary.h"

namespace ovelmere {

namespace {

using Operation = coreapi::ScanWorklistOperation;
using Failure = ScanWorklistStore::Failure;
using Tally = WholeMachineIngestDriveTally;

// For values that were read but cannot be understood; failures reported by the store keep their
// own kind and message.
Failure invalid(std::string text)
{
    return Failure{.kind = Failure::Kind::invalid, .message = std::move(text)};
}

// A JSON text of one value: "true", "\"paused\"".
std::string jsonText(const QJsonValue& value)
{
    // QJsonDocument takes only an array or an object at its top, so the value goes in as the sole
    // element and the outer brackets are cut off: ["paused"] becomes "paused", quotes included.
    // Compact output matters, since the indented form puts line breaks and spaces inside the
    // brackets.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

// The reverse of jsonText: the brackets are put back before parsing. Empty text makes an array of
// no elements and `1,2` one of two, so both give nothing, as a parse error does. A stored null is
// different: it comes back as a JSON null value.
std::optional<QJsonValue> jsonValue(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

// The result has two layers. A failure means the store could not answer; a value holding an empty
// optional means nothing is stored under the key. Callers check the failure first, then
// dereference once for the optional and twice for the text.
ScanWorklistStore::Result<std::optional<std::string>> readState(const ScanWorklistStore& store, const char* key)
{
    return store.performExpectingState({.value = Operation::ReadState{.key = key}});
}

// The value must already be JSON text, because the readers parse it: a word needs jsonText to get
// its quotes, while true and false can be passed as they are. An empty result means the write
// succeeded.
std::optional<Failure> writeState(const ScanWorklistStore& store, const char* key, const std::string& value)
{
    return store.performExpectingDone({.value = Operation::WriteState{.key = key, .value = value}});
}

// A stored JSON Bool; absent reads false, anything else refuses the saved scan.
ScanWorklistStore::Result<bool> readStoredBool(const ScanWorklistStore& store, const char* key)
{
    const auto stored = readState(store, key);
    if (stored.failure)
        return {.failure = stored.failure};
    if (!*stored.value)
        return {.value = false};
    const auto value = jsonValue(**stored.value);
    if (!value || !value->isBool())
        return {.failure = invalid("The saved scan value \"" + std::string(key) + "\" could not be read.")};
    return {.value = value->toBool()};
}

// Starts with a space so that it can be appended straight to a receipt; zero or less gives empty
// text and leaves the receipt unchanged.
std::string librariesSentence(int64_t notAdded)
{
    if (notAdded <= 0)
        return {};
    return " " + wholeMachineCountText(notAdded) + " " +
           (notAdded == 1 ? "photo library you chose has" : "photo libraries you chose have") +
           " not been fully added yet.";
}

}  // namespace

// Writes the text that decode reads. The four texts, the success flag and the messages are written
// even when empty, because decode refuses a snapshot that lacks one of them.
std::string WholeMachineCompletionSnapshot::encode() const
{
    QJsonArray messageArray;
    for (const std::string& message : messages)
        messageArray.append(QString::fromStdString(message));
    QJsonObject object{{"discovery", QString::fromStdString(discovery)},
                       {"libraries", QString::fromStdString(libraries)},
                       {"files", QString::fromStdString(files)},
                       {"receipts", QString::fromStdString(receipts)},
                       {"importSucceeded", importSucceeded},
                       {"messages", messageArray}};
    // An empty number is left out instead of being written as 0. The difference survives the round
    // trip: retainedReport uses a stored 0 but falls back to the drive tallies for a missing
    // number.
    const auto number = [&object](const char* key, const std::optional<int64_t>& value) {
        if (value)
            object.insert(key, qint64(*value));
    };
    number("total", total);
    number("succeeded", succeeded);
    number("skipped", skipped);
    number("failed", failed);
    // Must stay absent when unset, since a snapshot without a layout number is laid out in the
    // older order.
    number("layout", layout);
    if (summary)
        object.insert("summary", *summary);
    if (technical)
        object.insert("technical", QString::fromStdString(*technical));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// All or nothing: one missing required key, wrong type or bad number refuses the whole snapshot,
// so a caller never gets a half-filled one. Unknown keys are ignored.
std::optional<WholeMachineCompletionSnapshot> WholeMachineCompletionSnapshot::decode(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing key gives an undefined value, which is not a string, so this one test covers both
    // missing and mistyped texts.
    for (const char* key : {"discovery", "libraries", "files", "receipts"})
        if (!object.value(key).isString())
            return std::nullopt;
    if (!object.value("importSucceeded").isBool() || !object.value("messages").isArray())
        return std::nullopt;
    WholeMachineCompletionSnapshot snapshot{.discovery = object.value("discovery").toString().toStdString(),
                                            .libraries = object.value("libraries").toString().toStdString(),
                                            .files = object.value("files").toString().toStdString(),
                                            .receipts = object.value("receipts").toString().toStdString(),
                                            .importSucceeded = object.value("importSucceeded").toBool()};
    for (const QJsonValue& message : object.value("messages").toArray()) {
        if (!message.isString())
            return std::nullopt;
        snapshot.messages.push_back(message.toString().toStdString());
    }
    // Returns false only for a value that is present but unusable. Absent and null both count as
    // success and leave the field empty.
    const auto number = [&object](const char* key, std::optional<int64_t>& into) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        // A whole number in the 64-bit range; any other refuses the snapshot.
        const std::optional<int64_t> whole =
            value.isDouble() ? truncatedInt64IfRepresentable(value.toDouble()) : std::nullopt;
        // Converting back exposes a lost fraction: 2.5 truncates to 2, and 2.0 differs from 2.5,
        // so it is refused, while 2.0 passes as 2.
        if (!whole || static_cast<double>(*whole) != value.toDouble())
            return false;
        into = *whole;
        return true;
    };
    if (!number("total", snapshot.total) || !number("succeeded", snapshot.succeeded) ||
        !number("skipped", snapshot.skipped) || !number("failed", snapshot.failed) || !number("layout", snapshot.layout))
        return std::nullopt;
    if (const QJsonValue summary = object.value("summary"); summary.isObject()) {
        // A summary that does not decode refuses the snapshot, so its reader says so.
        if (!decodeScanSummary(QJsonDocument(summary.toObject()).toJson(QJsonDocument::Compact).toStdString()))
            return std::nullopt;
        // The object is kept as stored, not rebuilt from the decoded summary, so encoding the
        // snapshot again writes the same fields.
        snapshot.summary = summary.toObject();
    } else if (!summary.isUndefined() && !summary.isNull())
        return std::nullopt;
    if (const QJsonValue technical = object.value("technical"); technical.isString())
        snapshot.technical = technical.toString().toStdString();
    else if (!technical.isUndefined() && !technical.isNull())
        return std::nullopt;
    return snapshot;
}

namespace WholeMachineRunCompletion {

std::string discoveryReceipt(const ScanWorklistStore::Counts& counts)
{
    return "Saved scan so far: " + wholeMachineCountText(counts.total) + " found, " +
           wholeMachineCountText(counts.acknowledged) + " done, " + wholeMachineCountText(counts.pending) +
           " still to add, " + wholeMachineCountText(counts.retryable) + " to try again.";
}

// When lookHoldsBack is set it decides alone: a stored false means nothing is left even if
// walkFinished is false. Only without it do the walk flags count, and which one depends on whether
// the scan is in memory.
bool sourcesLeftUnfinished(const RunEndFacts& facts)
{
    if (facts.lookHoldsBack)
        return *facts.lookHoldsBack;
    return facts.inMemory ? !facts.walkReachedEveryDrive : !facts.walkFinished;
}

// Every condition must hold, and missing counts mean not settled; they are tested before `pending`
// is read. Retryable items do not hold a run back: 120 done, 0 pending and 3 to try again can
// settle. For an in-memory scan the pending count is not consulted, but counts must still be
// there.
bool hasSettled(const RunEndFacts& facts)
{
    return !facts.failed && !facts.stopAsked && facts.counts && (facts.inMemory || facts.counts->pending == 0) &&
           facts.librariesNotAdded == 0 && !sourcesLeftUnfinished(facts);
}

// Unlike discoveryReceipt it leaves out the number found, and adds the closing sentence and any
// libraries still missing.
std::string acceptedRunReceipt(const ScanWorklistStore::Counts& counts, int64_t librariesNotAdded)
{
    return "Saved scan so far: " + wholeMachineCountText(counts.acknowledged) + " done, " +
           wholeMachineCountText(counts.pending) + " still to add, " + wholeMachineCountText(counts.retryable) +
           " to try again." + kClosingSentence + librariesSentence(librariesNotAdded);
}

std::string inMemoryReceipt(int64_t added, int64_t alreadyInLibrary, int64_t notRead, int64_t librariesNotAdded)
{
    return wholeMachineSoFarLine(added, alreadyInLibrary, notRead) + kClosingSentence + librariesSentence(librariesNotAdded);
}

// Each figure is chosen separately, so one report can mix snapshot numbers with sums over the
// drive tallies.
WholeMachineRetainedReport retainedReport(bool succeeded, bool stopOrQuitPending,
                                          const std::vector<std::string>& completionMessages,
                                          const std::optional<WholeMachineCompletionSnapshot>& snapshot,
                                          const std::vector<Tally>& tallies)
{
    const auto sum = [&tallies](int64_t Tally::*field) { return wholeMachineTallySum(tallies, field); };
    // Takes a pointer to member so one lambda serves all four figures. With tallies of 5 already
    // catalogued, 2 cloud-only and 1 damaged, the skipped fallback is 8; a snapshot that holds 0
    // gives 0, and one without the number gives 8.
    const auto pick = [&snapshot](std::optional<int64_t> WholeMachineCompletionSnapshot::*field, int64_t fallback) {
        return snapshot && (*snapshot).*field ? *((*snapshot).*field) : fallback;
    };
    WholeMachineRetainedReport report;
    // Success is tested first, so a run that succeeded counts as completed even while a stop or
    // quit is pending.
    report.outcome = succeeded ? OperationLogOutcome::completed
                     : stopOrQuitPending ? OperationLogOutcome::cancelled
                                         : OperationLogOutcome::failed;
    report.total = pick(&WholeMachineCompletionSnapshot::total, sum(&Tally::candidates));
    report.succeeded = pick(&WholeMachineCompletionSnapshot::succeeded, sum(&Tally::inserted));
    report.skipped = pick(&WholeMachineCompletionSnapshot::skipped,
                          sum(&Tally::skippedAlreadyCatalogued) + sum(&Tally::skippedCloudOnly) +
                              sum(&Tally::skippedDamaged) + sum(&Tally::skippedUnclassifiedCloud));
    report.failed = pick(&WholeMachineCompletionSnapshot::failed, sum(&Tally::failed) + sum(&Tally::metadataFailures));
    if (succeeded) {
        report.summary = "Scan Everything processing completed.";
    } else {
        // The text already ends in a space, so the first message is added without one and only
        // later messages bring their own separator.
        report.summary = "Scan Everything ended with incomplete or failed work. ";
        for (size_t i = 0; i < completionMessages.size(); ++i)
            report.summary += (i == 0 ? "" : " ") + completionMessages[i];
    }
    return report;
}

// For a run that only looked: just the total is filled in, and the other figures keep their
// defaults. An empty headline gets the fixed sentence.
WholeMachineRetainedReport walkOnlyReport(bool partial, int64_t candidates, const std::string& headline)
{
    return {.outcome = partial ? OperationLogOutcome::cancelled : OperationLogOutcome::completed,
            .total = candidates,
            .summary = headline.empty() ? "Scan Everything looked through your drives. Nothing was cataloged." : headline};
}

ScanWorklistStore::Result<bool> readFollowUpOwed(const ScanWorklistStore& store)
{
    return readStoredBool(store, "followUpOwed");
}

std::optional<Failure> writeCompletionSnapshot(const WholeMachineCompletionSnapshot& snapshot,
                                               const ScanWorklistStore& store)
{
    return writeState(store, "completionReportSnapshot", snapshot.encode());
}

// The writes run in order and the first failure ends the sequence, with no undoing here of those
// already made. The phase comes last, so "ingesting" is stored only once everything before it has
// been written.
std::optional<Failure> writeRunStarted(const std::optional<ScanSavedChoices>& choices, const ScanWorklistStore& store)
{
    // Without choices, those already stored stay as they are.
    if (choices)
        if (auto failure = writeSavedChoices(*choices, store))
            return failure;
    // The job is not superseded here: the rest of the run still writes to it, and creating it
    // already superseded every older job of the catalogue.
    if (auto failure = writeState(store, "trackScanCompletion", "true"))
        return failure;
    // A new follow-up generation: work after an earlier run of this scan drops its writes, and
    // this run's follow-up can settle under a generation of 1 or more.
    if (auto armed = store.performExpectingNumber({.value = Operation::ArmFollowUp{}}); armed.failure)
        return armed.failure;
    if (auto failure = writeState(store, "analysisStage", jsonText(QString("importing"))))
        return failure;
    return writeState(store, "phase", jsonText(QString("ingesting")));
}

// A paused run changes only the phase and keeps its stored analysis stage. When the search is
// awaited, the stage is written first, so "ingestSettled" is not stored if that write fails.
std::optional<Failure> writeSavedPhase(bool awaitingSearch, const ScanWorklistStore& store)
{
    if (!awaitingSearch)
        return writeState(store, "phase", jsonText(QString("paused")));
    if (auto failure = writeState(store, "analysisStage", jsonText(QString("awaitingSearch"))))
        return failure;
    return writeState(store, "phase", jsonText(QString("ingestSettled")));
}

// Stops at the first failure and returns no partial state. An absent phase or snapshot is accepted
// and leaves its field as constructed.
ScanWorklistStore::Result<WholeMachineSavedRunState> readSavedRunState(const ScanWorklistStore& store)
{
    WholeMachineSavedRunState state;
    const auto phase = readState(store, "phase");
    if (phase.failure)
        return {.failure = phase.failure};
    if (*phase.value) {
        const auto value = jsonValue(**phase.value);
        if (!value || !value->isString())
            return {.failure = invalid("The saved scan value \"phase\" could not be read.")};
        state.phase = value->toString().toStdString();
    }
    const auto snapshot = readState(store, "completionReportSnapshot");
    if (snapshot.failure)
        return {.failure = snapshot.failure};
    if (*snapshot.value) {
        state.completionSnapshot = WholeMachineCompletionSnapshot::decode(**snapshot.value);
        // Something was stored but did not decode, so it is reported as an error; treating it as
        // absent would hide a damaged report.
        if (!state.completionSnapshot)
            return {.failure = invalid("The saved scan's completion report could not be read.")};
    }
    const auto counts = store.counts();
    if (counts.failure)
        return {.failure = counts.failure};
    state.counts = *counts.value;
    const auto unfinished = store.hasUnfinishedWork();
    if (unfinished.failure)
        return {.failure = unfinished.failure};
    state.discoveryUnfinished = *unfinished.value;
    return {.value = std::move(state)};
}

// Needed only for in-memory scans, because an absent key already reads as false.
std::optional<Failure> writeInMemoryScan(const ScanWorklistStore& store)
{
    return writeState(store, "inMemoryScan", "true");
}

ScanWorklistStore::Result<bool> readsAsInMemoryScan(const ScanWorklistStore& store)
{
    return readStoredBool(store, "inMemoryScan");
}

ScanWorklistStore::Result<bool> readDownloadsWithheldBySelfStart(const ScanWorklistStore& store)
{
    return readStoredBool(store, "downloadsWithheldBySelfStart");
}

std::optional<Failure> writeDownloadsWithheldBySelfStart(bool withheld, const ScanWorklistStore& store)
{
    return writeState(store, "downloadsWithheldBySelfStart", withheld ? "true" : "false");
}

// Tells three cases apart: a failure, a success without choices, and a success with them. Text
// that does not decode is a failure, so a caller cannot mistake damaged choices for none.
ScanWorklistStore::Result<std::optional<ScanSavedChoices>> readSavedChoices(const ScanWorklistStore& store)
{
    const auto stored = readState(store, "choices");
    if (stored.failure)
        return {.failure = stored.failure};
    // A stored JSON null reads as no choices, as an absent value does.
    if (!*stored.value || QByteArray::fromStdString(**stored.value).trimmed() == "null")
        return {.value = std::optional<ScanSavedChoices>{}};
    std::optional<ScanSavedChoices> choices = decodeChoices(**stored.value);
    if (!choices)
        return {.failure = invalid("The saved scan value \"choices\" could not be read.")};
    return {.value = std::move(choices)};
}

std::optional<Failure> writeSavedChoices(const ScanSavedChoices& choices, const ScanWorklistStore& store)
{
    return writeState(store, "choices", encodeChoices(choices));
}

std::string savedScanDescription(double createdAt)
{
    // The header counts seconds from 2001-01-01 00:00:00 UTC.
    constexpr qint64 kReferenceEpochSeconds = 978307200;
    // Adding the offset turns the header's time into Unix time: 0.5 becomes 978307200.5 seconds,
    // then 978307200500 milliseconds. Rounding after the multiplication keeps floating-point error
    // from dropping a millisecond. The result is shown in the system time zone, so the date can
    // differ from the UTC one.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((createdAt + kReferenceEpochSeconds) * 1000.0)), QTimeZone::systemTimeZone());
    const QLocale locale;
    const QString when = wholeMachineLongDate(locale, started.date(), true) + QStringLiteral(", ") +
                         locale.toString(started.time(), QLocale::ShortFormat);
    return "Saved scan started " + when.toStdString() +
           ". Resume continues the saved run. Go with new choices replaces the resumable scan.";
}

// More than a query: when it returns a note it has also stored that downloads were withheld, which
// readDownloadsWithheldBySelfStart later reports. No stored choices means no note and no write.
ScanWorklistStore::Result<std::optional<std::string>> withheldDownloadsNote(const ScanWorklistStore& store)
{
    const auto choices = readSavedChoices(store);
    if (choices.failure)
        return {.failure = choices.failure};
    const std::optional<ScanSavedChoices>& chosen = *choices.value;
    if (!chosen)
        return {.value = std::optional<std::string>{}};
    const QJsonValue plan = chosen->otherFields.value(QStringLiteral("cloudPlan"));
    // Only the presence of a plan counts here; its content is not examined. A JSON null is treated
    // like a missing key.
    const bool askedForPlan = !plan.isUndefined() && !plan.isNull();
    if (!askedForPlan && chosen->materializeForMissingThumbnails != true)
        return {.value = std::optional<std::string>{}};  // nothing was asked for, so nothing was withheld
    // The flag is written before the note is handed out, so a failed write gives a failure and no
    // note that the saved scan does not back up.
    if (auto notWritten = writeDownloadsWithheldBySelfStart(true, store))
        return {.failure = notWritten};
    return {.value = std::optional<std::string>(kWithheldDownloadsNote)};
}

}  // namespace WholeMachineRunCompletion

}  // namespace ovelmere
