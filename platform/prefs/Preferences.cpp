/*
 * Holds preferences as JSON in memory, read once at construction and written back whole by
 * synchronize(). The typed reads go through value(), which puts a stored value before a registered
 * default, and then convert it or give an empty answer. Changes mark the store dirty and call the
 * observers after the lock is released. m_mutex is not recursive, so a method holding it must not
 * call another that takes it; synchronize() takes m_writeMutex first and m_mutex inside it.
 * Defaults and kinds have to be registered before the search for mistyped values, which judges
 * stored values against them.
 */
#include "platform/prefs/Preferences.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/files/AppFolders.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/files/FileMoves.h"
#include "platform/log/Logger.h"
#include "platform/files/JsonNesting.h"

namespace ovelmere::platform {

namespace {

// JSON has no type for bytes or dates, so each is stored as an object with one tagged member, such
// as {"$date": 1.5}.
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";

const Logger& log()
{
    static const Logger logger(std::string(kAppLogSubsystem), "Preferences");
    return logger;
}

// An object with a second member beside the tag does not count as tagged, so the data and date
// reads refuse it.
bool isTagged(const nlohmann::json& value, const char* tag)
{
    return value.is_object() && value.size() == 1 && value.contains(tag);
}

// Reads numbers, booleans as 1 or 0, and texts that are a number from start to end: "12.5" gives
// 12.5, while "12px" gives nothing.
std::optional<double> numberOf(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // For an empty text strtod stops where it began, which is also the end, so without the
        // first test "" would read as 0.
        if (!text.empty() && end == text.c_str() + text.size())
            return parsed;
    }
    return std::nullopt;
}

// Whether the typed read that suits `model` (a registered default or kind) can read `stored`.
bool readsAs(const nlohmann::json& stored, const nlohmann::json& model)
{
    // The tags come before the general object case below, which would accept any object in place
    // of bytes or a date.
    if (isTagged(model, kDataTag))
        return isTagged(stored, kDataTag) && stored[kDataTag].is_string();
    if (isTagged(model, kDateTag))
        return isTagged(stored, kDateTag) && stored[kDateTag].is_number();
    // These words are not numbers, so the numeric test below would report them as mistyped. "1"
    // and "0" are left to that test.
    if (model.is_boolean() && stored.is_string()) {
        const std::string& text = stored.get_ref<const std::string&>();
        for (const char* word : {"true", "false", "YES", "NO", "yes", "no"})
            if (text == word)
                return true;
    }
    if (model.is_boolean() || model.is_number())
        return stored.is_boolean() || numberOf(stored).has_value();
    // A number passes because stringValue() returns its JSON text.
    if (model.is_string())
        return stored.is_string() || stored.is_number();
    if (model.is_array()) {
        // A model holding a text is a list of texts, which stringList() reads only when every item is one.
        if (!stored.is_array())
            return false;
        // An empty model list says nothing about its items, so any stored array suits it.
        const bool texts = !model.empty() && model.front().is_string();
        return !texts || std::all_of(stored.begin(), stored.end(), [](const nlohmann::json& item) { return item.is_string(); });
    }
    if (model.is_object())
        return stored.is_object();
    return true;
}

}  // namespace

Preferences::Preferences(std::filesystem::path file) : m_file(std::move(file))
{
    // No lock is taken while loading, since no other thread can have the object during
    // construction.
    load();
}

std::filesystem::path Preferences::defaultFile()
{
    return configurationFolder() / "preferences.json";
}

void Preferences::load()
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return;  // nothing stored yet
    std::stringstream buffer;
    buffer << in.rdbuf();
    // A file nested past the limit is treated as unreadable: saving it again would overflow the stack.
    nlohmann::json parsed = jsonNestingWithin(buffer.str()) ? nlohmann::json::parse(buffer.str(), nullptr, false)
                                                             : nlohmann::json(nlohmann::json::value_t::discarded);
    // The parse is told not to throw and marks bad input as discarded. Valid JSON that is not an
    // object, such as [1, 2], is turned away too, because the store looks everything up by key.
    if (!parsed.is_discarded() && parsed.is_object()) {
        m_stored = std::move(parsed);
        return;
    }
    // Keep the unreadable file for the user rather than overwriting it at the next save.
    auto aside = m_file;
    aside += ".corrupt";
    const SysStatus moved = moveReplacing(m_file, aside);
    m_loadProblem = "The preferences file \"" + m_file.string() + "\" is not readable JSON; "
        + (moved.ok() ? "it was kept as \"" + aside.string() + "\"" : "it could not be moved aside: " + moved.message())
        + " and the preferences start from their defaults.";
    log().error(*m_loadProblem);
}

std::vector<std::string> Preferences::mistypedKeys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    for (const auto& item : m_stored.items()) {
        // A registered default decides the kind before a registered model does. If that default is
        // null the key is not judged at all, even when a kind is registered for it.
        const nlohmann::json* model = nullptr;
        if (const auto found = m_defaults.find(item.key()); found != m_defaults.end())
            model = &*found;
        else if (const auto kind = m_kinds.find(item.key()); kind != m_kinds.end())
            model = &*kind;
        if (model && !model->is_null() && !readsAs(item.value(), *model))
            keys.push_back(item.key());
    }
    return keys;
}

void Preferences::keepCopyOfMistypedValues()
{
    // mistypedKeys() takes and releases m_mutex itself, so the lock must not be held here.
    const std::vector<std::string> keys = mistypedKeys();
    if (keys.empty())
        return;
    auto copy = m_file;
    copy += ".mistyped";
    std::error_code error;
    // The file is copied before anything is erased, because the synchronize() at the end replaces
    // the only place where the mistyped values are still written.
    const bool kept = std::filesystem::copy_file(m_file, copy, std::filesystem::copy_options::overwrite_existing, error);
    std::string names;
    for (const std::string& key : keys)
        names += (names.empty() ? "\"" : ", \"") + key + "\"";
    const std::string sentence = "The preferences file \"" + m_file.string() + "\" holds values of the wrong kind for "
        + names + "; " + (kept ? "a copy of the file was kept as \"" + copy.string() + "\"" : "no copy could be kept: " + error.message())
        + " and those preferences start from their defaults.";
    // A problem already noted by load() is kept, and the new sentence follows it.
    m_loadProblem = m_loadProblem ? *m_loadProblem + " " + sentence : sentence;
    log().error(sentence);
    if (!kept)
        return;  // the values stay in the file until the user can keep them
    {
        std::lock_guard lock(m_mutex);
        // The values are erased directly and not through remove(), so observers are not told.
        for (const std::string& key : keys)
            m_stored.erase(key);
        m_dirty = true;
    }
    (void)synchronize();  // the repaired file, so that the next launch says nothing; a failure is logged
}

void Preferences::registerDefaults(const nlohmann::json& defaults)
{
    std::lock_guard lock(m_mutex);
    // Merging goes by top-level key only: a default that is itself an object replaces the earlier
    // one whole.
    for (const auto& [key, value] : defaults.items())
        m_defaults[key] = value;
}

void Preferences::registerKinds(const nlohmann::json& models)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, model] : models.items())
        m_kinds[key] = model;
}

std::optional<nlohmann::json> Preferences::value(const std::string& key) const
{
    // The result is a copy made under the lock, so callers can use it after the lock is gone. A
    // stored null is returned as it is and does not fall back to the default.
    std::lock_guard lock(m_mutex);
    if (auto it = m_stored.find(key); it != m_stored.end())
        return *it;
    if (auto it = m_defaults.find(key); it != m_defaults.end())
        return *it;
    return std::nullopt;
}

bool Preferences::hasStoredValue(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_stored.contains(key);
}

std::vector<std::string> Preferences::storedKeys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    for (const auto& item : m_stored.items())
        keys.push_back(item.key());
    return keys;
}

bool Preferences::boolValue(const std::string& key) const
{
    const auto found = value(key);
    if (!found)
        return false;
    // Texts are compared exactly, so "TRUE" reads as false. For numbers, anything but zero is
    // true.
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        return text == "true" || text == "YES" || text == "yes" || text == "1";
    }
    const auto number = numberOf(*found);
    return number && *number != 0.0;
}

int64_t Preferences::integerValue(const std::string& key) const
{
    const auto found = value(key);
    // Whole numbers skip the route through double, which cannot hold each one above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (found && found->is_number_integer())
        return found->get<int64_t>();
    const auto number = found ? numberOf(*found) : std::nullopt;
    // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2. A text such as "inf" or "nan"
    // parses as a number but is answered with 0.
    return number && std::isfinite(*number) ? static_cast<int64_t>(*number) : 0;
}

double Preferences::doubleValue(const std::string& key) const
{
    const auto found = value(key);
    const auto number = found ? numberOf(*found) : std::nullopt;
    return number.value_or(0.0);
}

std::optional<std::string> Preferences::stringValue(const std::string& key) const
{
    const auto found = value(key);
    if (!found)
        return std::nullopt;
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number())
        return found->dump();
    return std::nullopt;
}

std::optional<std::vector<std::string>> Preferences::stringList(const std::string& key) const
{
    const auto found = value(key);
    if (!found || !found->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *found) {
        // One item that is not a text empties the whole answer, so callers never get a shortened
        // list.
        if (!item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<std::vector<uint8_t>> Preferences::dataValue(const std::string& key) const
{
    const auto found = value(key);
    // The order matters: indexing a const object by a missing key is undefined, so isTagged() has
    // to pass before the member is looked at.
    if (!found || !isTagged(*found, kDataTag) || !(*found)[kDataTag].is_string())
        return std::nullopt;
    return decodeBase64((*found)[kDataTag].get<std::string>());
}

std::optional<std::chrono::system_clock::time_point> Preferences::dateValue(const std::string& key) const
{
    const auto found = value(key);
    if (!found || !isTagged(*found, kDateTag) || !(*found)[kDateTag].is_number())
        return std::nullopt;
    // The stored number is seconds since the clock's epoch with a fraction, as setDate() writes
    // it; the cast cuts off what is finer than the clock's tick.
    const auto seconds = std::chrono::duration<double>((*found)[kDateTag].get<double>());
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds));
}

void Preferences::set(const std::string& key, nlohmann::json value)
{
    {
        // The inner block ends the lock before notify(), which takes the same mutex and whose
        // observers may read or change preferences. Setting an equal value still notifies.
        std::lock_guard lock(m_mutex);
        m_stored[key] = std::move(value);
        m_dirty = true;
    }
    notify(key);
}

void Preferences::setData(const std::string& key, const std::vector<uint8_t>& bytes)
{
    set(key, nlohmann::json{{kDataTag, encodeBase64(bytes)}});
}

void Preferences::setDate(const std::string& key, std::chrono::system_clock::time_point time)
{
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    set(key, nlohmann::json{{kDateTag, seconds}});
}

void Preferences::remove(const std::string& key)
{
    {
        std::lock_guard lock(m_mutex);
        // Removing a key that is not stored changes nothing, so it neither marks the store dirty
        // nor calls observers.
        if (m_stored.erase(key) == 0)
            return;
        m_dirty = true;
    }
    notify(key);
}

Preferences::ObserverToken Preferences::addObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    // Tokens count up from 1 and are not reused on removal, so an old token cannot remove a newer
    // observer. The map is ordered by token, so observers are called in the order they were added.
    const ObserverToken token = m_nextToken++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void Preferences::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void Preferences::notify(const std::string& key)
{
    // Calling from a copy lets an observer add or remove observers without disturbing the loop.
    // One removed after the copy is taken still gets this call.
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, observer] : m_observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(key);
}

SysStatus Preferences::synchronize()
{
    // One write at a time, each of a snapshot taken in its turn: a write of an older snapshot
    // can never land after a newer one.
    std::lock_guard writing(m_writeMutex);
    std::string text;
    {
        // The lock covers only the snapshot, so other threads can read and set values while the
        // disk is busy.
        std::lock_guard lock(m_mutex);
        text = m_stored.dump(2);
    }
    // EIO stands in when errno is 0, so the status carries a nonzero code. Returning early here,
    // or after a failed write, leaves m_dirty as it was.
    if (!ensureFolder(m_file.parent_path()))
        return {errno ? errno : EIO, "make the folder \"" + m_file.parent_path().string() + "\""};
    SysStatus status = writeFileAtomically(m_file, text, WriteMode::replace);
    if (!status.ok()) {
        log().error("Preferences were not saved. " + status.message());
        return status;
    }
    std::lock_guard lock(m_mutex);
    // A change made while writing stays unsaved.
    if (m_stored.dump(2) == text)
        m_dirty = false;
    return status;
}

bool Preferences::hasUnsavedChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_dirty;
}

std::string encodeBase64(const std::vector<uint8_t>& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number, with zeros for missing ones, which is then cut into
        // four 6-bit indexes. The bytes 4D 61 make 4D6100, indexes 19, 22, 4 and 0; the last is
        // written as padding, giving "TWE=".
        const uint32_t chunk = (uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0)
            | (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        text.push_back(alphabet[(chunk >> 18) & 63]);
        text.push_back(alphabet[(chunk >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? alphabet[chunk & 63] : '=');
    }
    return text;
}

std::optional<std::vector<uint8_t>> decodeBase64(const std::string& text)
{
    auto valueOf = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Padding is required, so a text of 3 characters is refused. An empty text passes and gives an
    // empty list, not a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding is accepted only in the last two places of the last group. Once one '=' is
            // seen, the branch below refuses any other character, so "TW=E" fails.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                values[j] = 0;
                ++padding;
            } else if (padding > 0 || (values[j] = valueOf(c)) < 0) {
                return std::nullopt;
            }
        }
        // The reverse of the encoder's packing: "TWE=" gives 4D6100 again, and its one padding
        // sign drops the third byte, leaving 4D 61.
        const uint32_t chunk = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes.push_back(uint8_t(chunk >> 16));
        if (padding < 2)
            bytes.push_back(uint8_t(chunk >> 8));
        if (padding < 1)
            bytes.push_back(uint8_t(chunk));
    }
    return bytes;
}

}  // namespace ovelmere::platform
