/*
 * Keeps copy destinations in the preferences as a dictionary from path to bookmark bytes, and
 * decides what becomes of an entry once its bookmark was resolved. Both writers read the stored
 * dictionary, change it and write it back whole under one mutex; when it cannot be read they
 * return an error and leave it as it is. The decision itself touches no storage. A
 * once-per-process notice flag lives here too.
 */
#include "app/infrastructure/CopyDestinationBookmarkStore.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr const char* kUnreadable = "The saved list of copy destinations could not be read.";

// An absent entry is nullopt, so two absent entries compare equal while absent and empty bytes
// differ.
std::optional<std::vector<uint8_t>> entry(const BookmarkDictionary& dictionary, const std::string& key)
{
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

CopyDestinationBookmarkStore::CopyDestinationBookmarkStore(platform::Preferences& preferences)
    : m_preferences(preferences)
{
}

std::variant<BookmarkDictionary, std::string> CopyDestinationBookmarkStore::load() const
{
    auto stored = readBookmarkDictionary(m_preferences, kKey);
    if (!stored)
        return std::string(kUnreadable);
    return std::move(*stored);
}

std::optional<std::string> CopyDestinationBookmarkStore::remember(const std::string& path,
                                                                  const std::vector<uint8_t>& bookmark)
{
    // Held from the read to the write; otherwise two calls could start from the same dictionary
    // and the later write would drop the earlier one's entry.
    std::lock_guard lock(m_mutex);
    auto stored = readBookmarkDictionary(m_preferences, kKey);
    if (!stored)
        return std::string(kUnreadable);
    (*stored)[path] = bookmark;
    const platform::SysStatus saved = writeBookmarkDictionary(m_preferences, kKey, *stored);
    if (!saved.ok())
        return saved.message();
    return std::nullopt;
}

std::optional<std::string> CopyDestinationBookmarkStore::saveRemints(const std::vector<Reminted>& reminted,
                                                                     const BookmarkDictionary& loaded)
{
    std::lock_guard lock(m_mutex);
    auto stored = readBookmarkDictionary(m_preferences, kKey);
    if (!stored)
        return std::string(kUnreadable);
    for (const Reminted& fresh : reminted) {
        // Skips an entry whose old or new key changed since the snapshot was loaded. If /a moved
        // to /b and remember() stored /b meanwhile, the store has bytes where the snapshot has
        // none, so the newer choice stays.
        if (entry(*stored, fresh.storedKey) != entry(loaded, fresh.storedKey)
            || entry(*stored, fresh.resolvedPath) != entry(loaded, fresh.resolvedPath))
            continue;
        // Erased before the insert: when the folder did not move both keys are equal, and the
        // other order would delete the fresh bookmark.
        stored->erase(fresh.storedKey);
        (*stored)[fresh.resolvedPath] = fresh.bookmarkData;
    }
    const platform::SysStatus saved = writeBookmarkDictionary(m_preferences, kKey, *stored);
    if (!saved.ok())
        return saved.message();
    return std::nullopt;
}

// Answers either the bookmark to keep or a text saying why the entry must wait for the next
// launch.
CopyDestinationBookmarkStore::Decision CopyDestinationBookmarkStore::decide(const EntryFacts& facts,
                                                                           const std::vector<uint8_t>& bookmark)
{
    if (const auto* failed = std::get_if<ResolveResult::Failed>(&facts.resolve.value))
        return "resolve failed with " + failed->domain + " " + std::to_string(failed->code) + " — retrying next launch";
    const auto& resolved = std::get<ResolveResult::Resolved>(facts.resolve.value);
    if (!resolved.isStale)
        return Keep{resolved.path, bookmark};
    if (!facts.activated)
        return std::string("stale and could not activate — retrying next launch");
    // Empty bytes count as a failed re-mint, so they never replace a stored bookmark.
    if (!facts.remintedBytes || facts.remintedBytes->empty())
        return std::string("stale, activated, re-mint failed — retrying next launch");
    return Keep{resolved.path, *facts.remintedBytes};
}

bool NoticeOnce::claim()
{
    // Test and set happen under one lock, so of several threads calling at once exactly one gets
    // true.
    std::lock_guard lock(m_mutex);
    const bool first = !m_shown;
    m_shown = true;
    return first;
}

bool NoticeOnce::claimed() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

NoticeOnce& copyToListNotice()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* notice = new NoticeOnce();
    return *notice;
}

}  // namespace ovelmere
