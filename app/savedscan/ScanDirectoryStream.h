#pragma once

#include <dirent.h>

#include <functional>
#include <optional>
#include <string>

namespace ovelmere {

// Lists one directory an entry at a time on opendir/readdir, never holding the whole listing,
// so the walker can stop between two entries. Iterating consumes it. One thread at a time.
class ScanDirectoryStream {
public:
    struct Selection {
        enum class Kind { libraries, all };
        Kind kind = Kind::all;
        // libraries: asked before each entry is read; true ends the listing for now.
        std::function<bool()> isCancelled{};
        static Selection all() { return {}; }
        static Selection libraries(std::function<bool()> isCancelled) { return {Kind::libraries, std::move(isCancelled)}; }
    };

    struct Options {
        // False: a symbolic link at `path` itself is not followed (the open fails with ELOOP).
        bool followLink = true;
        // Asked with the path of an entry whose name is not UTF-8; true hands it out as its bytes.
        // Unset: such a name is left out and logged once.
        std::function<bool(const std::string& path)> keepNameNotUtf8{};
    };

    // One entry handed out: the root with the entry's name appended, and the name alone.
    struct Entry {
        std::string path;
        std::string name;
    };

    // `openError` is errno of a failed opendir (EIO for an unknown code); no stream then.
    static std::optional<ScanDirectoryStream> open(const std::string& path, Selection selection, int& openError);
    static std::optional<ScanDirectoryStream> open(const std::string& path, Selection selection, int& openError,
                                                   Options options);

    ScanDirectoryStream(ScanDirectoryStream&& other) noexcept;
    ScanDirectoryStream& operator=(ScanDirectoryStream&&) = delete;
    ScanDirectoryStream(const ScanDirectoryStream&) = delete;
    ~ScanDirectoryStream();

    // The next entry's path (the root with the entry's name; a name that is not UTF-8 is left
    // out unless the options keep it); absent at the end, after a read failure (see readError)
    // or while the library closure says stop.
    std::optional<std::string> next();
    std::optional<Entry> nextEntry();
    // "Directory enumeration failed (errno N: text)." once a read failed.
    const std::optional<std::string>& readError() const { return m_readError; }
    bool isOpen() const { return m_directory != nullptr; }
    // The open directory's descriptor, for reading an entry's facts relative to it; -1 once ended.
    int descriptor() const;

private:
    ScanDirectoryStream(DIR* directory, std::string root, Selection selection, Options options);
    void close();

    DIR* m_directory = nullptr;
    std::string m_root;
    Selection m_selection;
    Options m_options;
    std::optional<std::string> m_readError{};
};

}  // namespace ovelmere
