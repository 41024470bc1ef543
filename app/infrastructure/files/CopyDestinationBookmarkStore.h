#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/infrastructure/files/BookmarkDictionary.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// Where a stored bookmark leads now, and whether the system found it stale.
struct ResolvedBookmark {
    std::string path{};
    bool isStale = false;
};
// Why a stored bookmark could not be resolved: the error's domain and code.
struct FailedBookmarkResolution {
    std::string domain{};
    int64_t code = 0;
};

// The remembered Copy To destinations: folder path -> bookmark under "copyDestinationBookmarks".
// Only what choosing a destination and restoring the list at launch need. Any thread may call;
// changes are serialised by the store's lock and written durably or not at all.
class CopyDestinationBookmarkStore {
public:
    static constexpr const char* kKey = "copyDestinationBookmarks";

    struct ResolveResult {
        using Resolved = ResolvedBookmark;
        using Failed = FailedBookmarkResolution;
        std::variant<Resolved, Failed> value{};
    };

    // What resolving one stored bookmark found, computed off the main thread.
    struct EntryFacts {
        ResolveResult resolve{};
        bool activated = false;
        std::optional<std::vector<uint8_t>> remintedBytes{};
        std::optional<std::string> resolveError{};
        std::optional<std::string> remintError{};
    };

    struct Reminted {
        std::string storedKey{};
        std::string resolvedPath{};
        std::vector<uint8_t> bookmarkData{};
    };

    // What to keep of a legacy bookmark: the path and bookmark, or why it waits for the next launch.
    struct Keep {
        std::string path{};
        std::vector<uint8_t> bookmark{};
    };
    using Decision = std::variant<Keep, std::string>;

    explicit CopyDestinationBookmarkStore(platform::Preferences& preferences);

    // The stored dictionary; an error text when the stored value cannot be decoded.
    std::variant<BookmarkDictionary, std::string> load() const;
    // Adds one destination; the error says why the list was left exactly as it was. A stored list
    // that cannot be read is kept unchanged under "copyDestinationBookmarks.unreadable.<UTC time>"
    // and a fresh list begins.
    std::optional<std::string> remember(const std::string& path, const std::vector<uint8_t>& bookmark);
    // Applies each re-minted entry only where the stored values under its old and new path are
    // still the ones `loaded` held (a change made meanwhile wins).
    std::optional<std::string> saveRemints(const std::vector<Reminted>& reminted, const BookmarkDictionary& loaded);

    static Decision decide(const EntryFacts& facts, const std::vector<uint8_t>& bookmark);

private:
    platform::Preferences& m_preferences;
    std::mutex m_mutex;
};

// The "This folder wasn't added to your Copy To list" notice is shown once per run, whoever
// reports the failed update first. Any thread may ask.
class NoticeOnce {
public:
    // True for the first caller only.
    bool claim();
    // Whether a caller has claimed it already.
    bool claimed() const;

private:
    mutable std::mutex m_mutex;
    bool m_shown = false;
};

NoticeOnce& copyToListNotice();

}  // namespace ovelmere
