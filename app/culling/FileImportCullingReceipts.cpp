/*
 * Keeps receipts of culling requests in the preferences, together with a flag that a culling pass
 * is pending. record adds the receipt for an import attempt, sets the flag and reports success
 * only after reading both back from the file; if they did not stick, it restores the earlier
 * values. prune later drops receipts that the caller passes in, provided they belong to the given
 * catalogue binding, their run is no longer open and they have not changed since. The flag is left
 * alone by prune.
 */
#include "app/culling/FileImportCullingReceipts.h"

#include <QByteArray>

#include "platform/prefs/Preferences.h"

namespace ovelmere::FileImportCullingReceipts {

namespace {

constexpr char kPendingKey[] = "cullingPassPending";

std::string uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string base64(const std::string& text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Accepts an object of objects whose fields are all strings. An empty object passes too, so a
// dictionary emptied by prune stays usable.
bool isReceiptDictionary(const nlohmann::json& value)
{
    if (!value.is_object())
        return false;
    for (const auto& [key, receipt] : value.items()) {
        if (!receipt.is_object())
            return false;
        for (const auto& [field, text] : receipt.items())
            if (!text.is_string())
                return false;
    }
    return true;
}

// What the file holds now, read afresh: the value of `key`, or none.
std::optional<nlohmann::json> onDisk(const platform::Preferences& preferences, const std::string& key)
{
    // A second Preferences object on the same file shows what was really saved, not what the given
    // object holds in memory.
    const platform::Preferences readBack(preferences.file());
    if (!readBack.hasStoredValue(key))
        return std::nullopt;
    return readBack.value(key);
}

bool pendingStuck(const platform::Preferences& preferences)
{
    const auto pending = onDisk(preferences, kPendingKey);
    // The file and the object in memory must both say true. The type is checked before get, which
    // throws for a value that is not a boolean.
    return pending && pending->is_boolean() && pending->get<bool>() && preferences.boolValue(kPendingKey);
}

}  // namespace

std::string receiptKey(const FileImportAttempt& attempt)
{
    // Base64 text has no dot, so the five parts cannot run into each other whatever they contain.
    return base64(attempt.binding.incarnation) + "." + base64(attempt.binding.fileIdentity) + "."
        + base64(std::to_string(attempt.runId)) + "." + base64(uuidText(attempt.jobID)) + "."
        + base64(uuidText(attempt.cullingRequestID));
}

nlohmann::json receiptValue(const FileImportAttempt& attempt)
{
    // The run number is written as text: isReceiptDictionary accepts only string fields, and prune
    // looks the run up among strings.
    return {{"run", std::to_string(attempt.runId)},
            {"job", uuidText(attempt.jobID)},
            {"request", uuidText(attempt.cullingRequestID)},
            {"incarnation", attempt.binding.incarnation},
            {"file", attempt.binding.fileIdentity}};
}

Recording record(platform::Preferences& preferences, const FileImportAttempt& attempt)
{
    // Whether a key existed is noted before anything is written, so that a failed attempt can
    // remove a key it introduced instead of leaving a value behind.
    const bool hadReceipts = preferences.hasStoredValue(kReceiptsKey);
    const bool hadPending = preferences.hasStoredValue(kPendingKey);
    const std::optional<nlohmann::json> earlierReceipts = hadReceipts ? preferences.value(kReceiptsKey) : std::nullopt;
    const std::optional<nlohmann::json> earlierPending = hadPending ? preferences.value(kPendingKey) : std::nullopt;
    // A stored value of another shape is left untouched: nothing is written, and a default
    // Recording is returned.
    if (earlierReceipts && !isReceiptDictionary(*earlierReceipts))
        return {};
    Recording recording{.receipts = earlierReceipts.value_or(nlohmann::json::object())};
    const std::string key = receiptKey(attempt);
    const nlohmann::json value = receiptValue(attempt);
    // The receipt is already there, so at most the flag needs work. If the flag holds in the file
    // as well, nothing is written at all.
    if (recording.receipts.contains(key) && recording.receipts[key] == value) {
        if (earlierPending && earlierPending->is_boolean() && earlierPending->get<bool>() && pendingStuck(preferences)) {
            recording.outcome = FileImportCullingReceipt::alreadyRecorded;
            return recording;
        }
        // The receipt stays as it is and only the flag is set again, for instance after it was
        // cleared. The attempt still counts as recorded earlier, unless the flag does not stick.
        preferences.setBool(kPendingKey, true);
        const bool written = preferences.synchronize().ok();
        recording.outcome = written && pendingStuck(preferences) ? FileImportCullingReceipt::alreadyRecorded
                                                                  : FileImportCullingReceipt::failed;
        return recording;
    }
    recording.receipts[key] = value;
    preferences.set(kReceiptsKey, recording.receipts);
    preferences.setBool(kPendingKey, true);
    const bool written = preferences.synchronize().ok();
    const auto receiptsOnDisk = onDisk(preferences, kReceiptsKey);
    // A successful synchronize is not enough: the file must hold the flag and exactly the receipts
    // that were just set.
    if (written && pendingStuck(preferences) && receiptsOnDisk && *receiptsOnDisk == recording.receipts) {
        recording.outcome = FileImportCullingReceipt::recorded;
        return recording;
    }
    // Did not stick: both keys go back to what they were, absent ones removed.
    if (earlierReceipts)
        preferences.set(kReceiptsKey, *earlierReceipts);
    else
        preferences.remove(kReceiptsKey);
    if (earlierPending)
        preferences.set(kPendingKey, *earlierPending);
    else
        preferences.remove(kPendingKey);
    preferences.synchronize();
    recording.outcome = FileImportCullingReceipt::failed;
    return recording;
}

int prune(platform::Preferences& preferences, const nlohmann::json& given, const ScanCatalogueBindingValue& binding,
          const std::set<std::string>& openRuns)
{
    if (!preferences.hasStoredValue(kReceiptsKey))
        return 0;
    // Removal works on what is stored now, not on the given receipts, so entries added since the
    // caller read them survive.
    nlohmann::json stored = *preferences.value(kReceiptsKey);
    if (!isReceiptDictionary(stored) || !given.is_object())
        return 0;
    int removed = 0;
    for (const auto& [key, receipt] : given.items()) {
        // The order of the conditions matters: the receipt must be an object before its fields are
        // read, and "run" must be a string before get. A receipt of another binding or of an open
        // run is passed over.
        if (!receipt.is_object() || receipt.value("incarnation", "") != binding.incarnation
            || receipt.value("file", "") != binding.fileIdentity || !receipt.contains("run")
            || !receipt["run"].is_string() || openRuns.contains(receipt["run"].get<std::string>()))
            continue;
        if (!stored.contains(key) || stored[key] != receipt)
            continue;  // rewritten meanwhile: kept
        stored.erase(key);
        ++removed;
    }
    // The preferences are written only if something was removed.
    if (removed > 0) {
        preferences.set(kReceiptsKey, stored);
        preferences.synchronize();
    }
    return removed;
}

}  // namespace ovelmere::FileImportCullingReceipts
