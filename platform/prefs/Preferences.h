#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/SysStatus.h"

namespace ovelmere::platform {

// Typed preferences over one JSON file. Any thread may call; observers run on the
// thread that made the change, after the store's lock is released.
class Preferences {
public:
    using Observer = std::function<void(const std::string& key)>;
    using ObserverToken = uint64_t;

    // Reads `file` if it exists. An unreadable file is moved aside to "<file>.corrupt"
    // (see loadProblem()) and the store starts empty.
    explicit Preferences(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Ovelmere/preferences.json
    static std::filesystem::path defaultFile();

    // Adds to the registered defaults; later registrations win per key.
    void registerDefaults(const nlohmann::json& defaults);
    // The kinds of keys that have no registered default (the state areas keep for themselves): a
    // model value per key, of the kind its typed read expects. A model is never read as a value;
    // it only lets mistypedKeys() see a stored value of the wrong kind. Later registrations win.
    void registerKinds(const nlohmann::json& models);

    // The stored value, else the registered default, else empty.
    std::optional<nlohmann::json> value(const std::string& key) const;
    bool hasStoredValue(const std::string& key) const;
    // The keys that hold a stored value (defaults aside), in ascending order.
    std::vector<std::string> storedKeys() const;

    bool boolValue(const std::string& key) const;              // missing: false
    int64_t integerValue(const std::string& key) const;        // missing or not a number: 0
    double doubleValue(const std::string& key) const;          // missing or not a number: 0
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const;
    std::optional<std::vector<uint8_t>> dataValue(const std::string& key) const;
    std::optional<std::chrono::system_clock::time_point> dateValue(const std::string& key) const;

    void set(const std::string& key, nlohmann::json value);
    void setBool(const std::string& key, bool value) { set(key, value); }
    void setInteger(const std::string& key, int64_t value) { set(key, value); }
    void setDouble(const std::string& key, double value) { set(key, value); }
    void setString(const std::string& key, const std::string& value) { set(key, value); }
    void setStringList(const std::string& key, const std::vector<std::string>& value) { set(key, value); }
    void setData(const std::string& key, const std::vector<uint8_t>& bytes);
    void setDate(const std::string& key, std::chrono::system_clock::time_point time);
    void remove(const std::string& key);

    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    // Writes every stored value to the file durably; reports what failed.
    SysStatus synchronize();
    bool hasUnsavedChanges() const;

    // Stored values that the typed reads cannot read as the kind of their registered default or
    // registered kind (a text where a number or a list belongs), in ascending key order. Such a
    // value reads as the type's empty answer and is replaced by the next write of the key.
    std::vector<std::string> mistypedKeys() const;
    // When some stored values are mistyped, copies the file as it is to "<file>.mistyped", adds a
    // sentence saying so to loadProblem(), then drops those values (their defaults, if any,
    // answer) and writes the repaired file, so that the next launch finds nothing to say.
    void keepCopyOfMistypedValues();

    // What went wrong reading the file at construction, if anything.
    const std::optional<std::string>& loadProblem() const { return m_loadProblem; }
    const std::filesystem::path& file() const { return m_file; }

private:
    void load();
    void notify(const std::string& key);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex;  // held across a whole synchronize()
    nlohmann::json m_stored = nlohmann::json::object();
    nlohmann::json m_defaults = nlohmann::json::object();
    nlohmann::json m_kinds = nlohmann::json::object();
    bool m_dirty = false;
    std::optional<std::string> m_loadProblem{};
    std::map<ObserverToken, Observer> m_observers{};
    ObserverToken m_nextToken = 1;
};

std::string encodeBase64(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> decodeBase64(const std::string& text);

}  // namespace ovelmere::platform
