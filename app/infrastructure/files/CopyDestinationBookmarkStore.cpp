/*
 * Maintains the saved copy destinations as a read, change and write of one whole dictionary.
 * remember() and saveRemints() build the next dictionary under the store's lock and hand it to
 * storeList(), which first sets an unreadable old value aside and then writes. load() gives the
 * snapshot that saveRemints() later compares with the current list, and decide() turns the facts
 * about one resolved bookmark into a result without touching the store. NoticeOnce is a separate
 * flag that lets one caller per process show a notice.
 */
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr const char* kUnreadable = "The saved list of copy destinations could not be read.";

std::optional<std::vector<uint8_t>> entry(const BookmarkDictionary& dictionary, const std::string& key)
{
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
        return std::nullopt;
    return found->second;
}

// "2026-01-31T102233Z": the moment in UTC, without colons or fractions.
std::string compactUtcStamp(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H%M%SZ", &utc);
    return text;
}

// A key under which an unreadable list can be kept aside: the stamped key, then "-2" up to "-999".
std::optional<std::string> freeSetAsideKey(const platform::Preferences& preferences)
{
    const std::string base = std::string(CopyDestinationBookmarkStore::kKey) + ".unreadable." +
                             compactUtcStamp(std::chrono::system_clock::now());
    // The stamp counts whole seconds, so a second list set aside within the same second needs a
    // suffix.
    if (!preferences.hasStoredValue(base))
        return base;
    for (int suffix = 2; suffix <= 999; ++suffix) {
        std::string candidate = base + "-" + std::to_string(suffix);
        if (!preferences.hasStoredValue(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Writes `dictionary` as the list. A list that could not be read is first kept, unchanged, under
// a key of its own; when that is impossible nothing is written.
std::optional<std::string> storeList(platform::Preferences& preferences, const BookmarkDictionary& dictionary,
                                     bool storedIsUnreadable)
{
    const char* key = CopyDestinationBookmarkStore::kKey;
    std::optional<std::string> asideKey;
    if (storedIsUnreadable) {
        const std::optional<nlohmann::json> raw = preferences.value(key);
        asideKey = freeSetAsideKey(preferences);
        // Without the raw value or a free key there is no way to keep the old list, so it stays in
        // place and the caller gets an error.
        if (!raw || !asideKey)
            return std::string(kUnreadable);
        preferences.set(*asideKey, *raw);
        // The copy is read back before the original key is overwritten. If it differs, it is
        // removed and the list has not been touched.
        if (preferences.value(*asideKey) != raw) {
            preferences.remove(*asideKey);
            return std::string(kUnreadable);
        }
    }
    const platform::SysStatus saved = writeBookmarkDictionary(preferences, key, dictionary);
    if (!saved.ok()) {
        // A failed write has already put the old value back under its own key, so the copy would
        // only be a duplicate.
        if (asideKey)
            preferences.remove(*asideKey);
        return saved.message();
    }
    if (asideKey) {
        std::printf("Copy To history could not be read — kept it unchanged under '%s' and started a fresh history\n",
                    asideKey->c_str());
        std::fflush(stdout);
    }
    return std::nullopt;
}

}  // namespace

CopyDestinationBookmarkStore::CopyDestinationBookmarkStore(platform::Preferences& preferences)
    : m_preferences(preferences)
{
}

std::variant<BookmarkDictionary, std::string> CopyDestinationBookmarkStore::load() const
{
    // This is a snapshot: the list may change before the caller acts on it, which is why
    // saveRemints() takes it back as `loaded`.
    auto stored = readBookmarkDictionary(m_preferences, kKey);
    if (!stored)
        return std::string(kUnreadable);
    return std::move(*stored);
}

std::optional<std::string> CopyDestinationBookmarkStore::remember(const std::string& path,
                                                                  const std::vector<uint8_t>& bookmark)
{
    // Held across read, change and write; otherwise two calls could start from the same list and
    // the later write would lose the other's entry.
    std::lock_guard lock(m_mutex);
    const std::optional<BookmarkDictionary> stored = readBookmarkDictionary(m_preferences, kKey);
    // An unreadable list starts again from empty, and `!stored` below tells storeList() to set the
    // old value aside first.
    BookmarkDictionary next = stored.value_or(BookmarkDictionary{});
    next[path] = bookmark;
    return storeList(m_preferences, next, !stored);
}

std::optional<std::string> CopyDestinationBookmarkStore::saveRemints(const std::vector<Reminted>& reminted,
                                                                     const BookmarkDictionary& loaded)
{
    std::lock_guard lock(m_mutex);
    const std::optional<BookmarkDictionary> stored = readBookmarkDictionary(m_preferences, kKey);
    const BookmarkDictionary current = stored.value_or(BookmarkDictionary{});
    // Each entry is judged against the history as it stood, so chained or swapped renames
    // (X to Y and Y to Z) keep every folder; an old key goes only when no fresh entry took it.
    std::vector<const Reminted*> applied;
    // Absence counts as a value here: a key missing from both dictionaries matches, while an entry
    // removed or replaced since load() does not, so its re-mint is skipped.
    for (const Reminted& fresh : reminted)
        if (entry(current, fresh.storedKey) == entry(loaded, fresh.storedKey)
            && entry(current, fresh.resolvedPath) == entry(loaded, fresh.resolvedPath))
            applied.push_back(&fresh);
    BookmarkDictionary next = current;
    std::set<std::string> freshKeys;
    for (const Reminted* fresh : applied) {
        next[fresh->resolvedPath] = fresh->bookmarkData;
        freshKeys.insert(fresh->resolvedPath);
    }
    // Erasing waits until all fresh entries are in. With X to Y and Y to Z, the first loop writes
    // Y and Z; here X is erased, but Y stays because it is in freshKeys.
    for (const Reminted* fresh : applied)
        if (fresh->storedKey != fresh->resolvedPath && !freshKeys.contains(fresh->storedKey))
            next.erase(fresh->storedKey);
    return storeList(m_preferences, next, !stored);
}

// Checks run from the worst case down: unresolved, fresh, stale but not activated, stale without
// new bytes. A fresh bookmark is kept as it is, a stale one only with its re-minted bytes, and
// otherwise the text gives the reason. The path kept is the resolved one, which may differ from
// the path it was stored under.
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
    if (!facts.remintedBytes || facts.remintedBytes->empty())
        return std::string("stale, activated, re-mint failed — retrying next launch");
    return Keep{resolved.path, *facts.remintedBytes};
}

bool NoticeOnce::claim()
{
    std::lock_guard lock(m_mutex);
    // Test and set share one lock, so of several simultaneous callers exactly one gets true.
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
    // Deliberately never destroyed, so code that still runs during process exit can use it.
    static auto* notice = new NoticeOnce();
    return *notice;
}

}  // namespace ovelmere
