/*
 * Converts between a map of paths to bytes and a JSON object of Base64 strings held under one
 * preference key. Reading is all or nothing, which lets a caller tell a missing list from a
 * damaged one. Writing replaces the whole object.
 */
#include "app/infrastructure/files/BookmarkDictionary.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {

std::optional<BookmarkDictionary> readBookmarkDictionary(const platform::Preferences& preferences,
                                                         const std::string& key)
{
    if (!preferences.hasStoredValue(key))
        return BookmarkDictionary{};
    const auto stored = preferences.value(key);
    if (!stored || !stored->is_object())
        return std::nullopt;
    BookmarkDictionary dictionary;
    for (const auto& [path, encoded] : stored->items()) {
        // One bad entry rejects the whole dictionary; if it were skipped, the next write would
        // drop it for good.
        if (!encoded.is_string())
            return std::nullopt;
        auto bytes = platform::decodeBase64(encoded.get<std::string>());
        if (!bytes)
            return std::nullopt;
        dictionary.emplace(path, std::move(*bytes));
    }
    return dictionary;
}

platform::SysStatus writeBookmarkDictionary(platform::Preferences& preferences, const std::string& key,
                                            const BookmarkDictionary& dictionary)
{
    // Taken before set() replaces the value. An absent key stays nullopt, so the rollback removes
    // the key instead of storing something under it.
    const std::optional<nlohmann::json> before =
        preferences.hasStoredValue(key) ? preferences.value(key) : std::optional<nlohmann::json>();
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [path, bytes] : dictionary)
        object[path] = platform::encodeBase64(bytes);
    preferences.set(key, std::move(object));
    platform::SysStatus status = preferences.synchronize();
    if (!status.ok()) {
        if (before)
            preferences.set(key, *before);
        else
            preferences.remove(key);
    }
    return status;
}

}  // namespace ovelmere
