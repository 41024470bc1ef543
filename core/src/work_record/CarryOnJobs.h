#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// A long job carried across launches: an open operation-log run plus two reserved events
// holding the application's choice and control documents (JSON, stored unchanged). For
// file imports the documents are checked and give the run's work binding, attempt and stage.

// `controlJson`: empty when the run has no control event.
using api::CarryOnJob;
using api::CarryOnJobsResult;

namespace carry_on {

// What the file-import payload check concludes.
struct Legacy {};
struct Bound {
    std::string binding{};  // "<incarnation>:<file identity>"
    std::string attempt{};  // upper case
    std::string stage{};
};
using PayloadCheck = std::variant<std::string /* why invalid */, Legacy, Bound>;

// choice (A), stored control (B), new control (C), stored binding (E); absent or
// unparsable texts count as JSON null.
PayloadCheck checkFileImportPayload(const std::optional<std::string>& choice, const std::optional<std::string>& storedControl,
                                    const std::optional<std::string>& control, const std::optional<std::string>& storedBinding);

}  // namespace carry_on

// Store functions; the caller holds the catalogue lock.
std::optional<int64_t> beginCarryOnJobImpl(Connection& connection, const std::string& kind, const std::string& choiceJson,
                                           const std::string& controlJson);
bool setCarryOnControlImpl(Connection& connection, int64_t runId, const std::string& controlJson);
CarryOnJobsResult openCarryOnJobsImpl(Connection& connection);

// Operations: each takes the catalogue lock and runs in one transaction.
std::optional<int64_t> beginCarryOnJob(const std::string& kind, const std::string& choiceJson, const std::string& controlJson);
bool setCarryOnControl(int64_t runId, const std::string& controlJson);
CarryOnJobsResult openCarryOnJobs();

}  // namespace ovelmere::core
