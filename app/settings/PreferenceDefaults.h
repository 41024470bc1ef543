#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovelmere {

namespace platform {
class Preferences;
}

// One registered default: the stored key and the value a key never written reads as.
struct RegisteredDefault {
    std::string key;
    nlohmann::json value;  // bool, integer, double or string
};

// The 35 user-facing preferences and their defaults, in table order. The key names are part of
// the stored format. Built once, on first use; any thread may read it.
const std::vector<RegisteredDefault>& registeredPreferenceDefaults();

// The table as one object, for `Preferences::registerDefaults`.
nlohmann::json registeredPreferenceDefaultsObject();

// The kinds of the state keys other areas keep without a registered default, for
// `Preferences::registerKinds`: only keys whose every reader uses the typed read of that kind (or
// a stricter one), so that a value that read cannot read is one every reader takes for absent.
nlohmann::json storedStateKindsObject();

// The browse table's default information columns as stored: "focalLength,aperture,shutter,iso".
std::string defaultBrowseColumnsText();

// Registers the table and the state keys' kinds with the store (nothing is written to the file; a
// stored value wins), then turns stored editor desktop ids into desktop-entry paths. Once per
// launch, before any window exists.
void registerPreferenceDefaults(platform::Preferences& preferences);

}  // namespace ovelmere
