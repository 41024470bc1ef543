#pragma once

#include <optional>
#include <string>

#include <QJsonObject>
#include <QJsonValue>

#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// The JSON form of the discovery records: an object whose keys are the field names, absent
// optionals left out. Reading fails as a whole on a missing required key, a value of the wrong
// type or an unknown placeholder class; unknown keys are ignored.
QJsonObject toJson(const WholeMachineFileDates& dates);
QJsonObject toJson(const WholeMachineCandidate& candidate);
QJsonObject toJson(const WholeMachinePlaceholderSighting& sighting);
QJsonObject toJson(const WholeMachineLibrarySighting& sighting);
QJsonObject toJson(const WholeMachineDiscoveryRoot& root);
QJsonObject toJson(const WholeMachineRootDiscovery& record);

std::optional<WholeMachineFileDates> fileDatesFromJson(const QJsonValue& value);
std::optional<WholeMachineCandidate> candidateFromJson(const QJsonValue& value);
std::optional<WholeMachinePlaceholderSighting> placeholderSightingFromJson(const QJsonValue& value);
std::optional<WholeMachineLibrarySighting> librarySightingFromJson(const QJsonValue& value);
std::optional<WholeMachineDiscoveryRoot> discoveryRootFromJson(const QJsonValue& value);
std::optional<WholeMachineRootDiscovery> rootDiscoveryFromJson(const QJsonValue& value);

// The drive record as the saved scan keeps it (compact JSON text), and back.
std::string encodeRootDiscovery(const WholeMachineRootDiscovery& record);
std::optional<WholeMachineRootDiscovery> decodeRootDiscovery(const std::string& text);

}  // namespace ovelmere
