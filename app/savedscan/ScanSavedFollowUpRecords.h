#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// Names one run of a job's after-scan follow-up; held in memory only. Results are accepted
// only while `generation` equals the job's "followUpGeneration" (absent: 0), and every test
// compares whole tickets, so an earlier start of the same job and generation never matches.
struct CompletionTicket {
    std::string jobID{};
    ScanCatalogueBindingValue binding{};
    int64_t generation = 0;
    QUuid attempt{};
    bool operator==(const CompletionTicket&) const = default;
};

// What listeners receive at the end of a follow-up, and what is saved as "scanTerminalResult".
struct TerminalResult {
    bool completed = false;
    std::vector<std::string> messages{};
    std::optional<std::string> jobID{};
    std::optional<int64_t> generation{};
    bool operator==(const TerminalResult&) const = default;
};

// The saved result of the search step or of the negatives step.
struct AnalysisReceipt {
    std::string jobID{};
    int64_t generation = 0;
    std::string message{};
};

// The saved result of the library thumbnail downloads.
struct MaterializationReceipt {
    std::string jobID{};
    int64_t generation = 0;
    bool completed = false;
    std::vector<std::string> messages{};
};

// JSON text of the records; decoding answers absent on a missing required key or a wrong type.
std::string encodeRecord(const TerminalResult& result);
std::string encodeRecord(const AnalysisReceipt& receipt);
std::string encodeRecord(const MaterializationReceipt& receipt);
std::optional<TerminalResult> decodeTerminalResult(const std::string& text);
std::optional<AnalysisReceipt> decodeAnalysisReceipt(const std::string& text);
std::optional<MaterializationReceipt> decodeMaterializationReceipt(const std::string& text);

// The named state values are each the JSON text of one value.
std::string encodeStateText(const std::string& text);
std::string encodeStateBool(bool value);
std::optional<std::string> decodeStateText(const std::string& json);
std::optional<bool> decodeStateBool(const std::string& json);
std::optional<int64_t> decodeStateInteger(const std::string& json);

}  // namespace ovelmere
