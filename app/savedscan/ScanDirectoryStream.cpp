/*
 * Walks one directory with readdir and hands out its entries as paths, holding one DIR handle for
 * the length of the walk. open() makes the handle and the stream takes it over; next() and
 * nextEntry() then share it, so a call to either advances the same listing. The handle is closed
 * at the end of the listing, on a read error or by the destructor, and from then on nextEntry()
 * returns nothing. A cancelled listing keeps its handle and can go on.
 */
#include "app/savedscan/ScanDirectoryStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

// Compares the last six characters without regard to case, so "Trip.LRCAT" matches. A shorter name
// is compared whole, which keeps the subtraction from wrapping below zero: "a.b" gives a count of
// 3.
bool endsWithCatalogue(const std::string& name)
{
    const size_t count = std::min<size_t>(6, name.size());
    std::string tail = name.substr(name.size() - count);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".lrcat";
}

}  // namespace

std::optional<ScanDirectoryStream> ScanDirectoryStream::open(const std::string& path, Selection selection, int& openError)
{
    return open(path, std::move(selection), openError, Options{});
}

std::optional<ScanDirectoryStream> ScanDirectoryStream::open(const std::string& path, Selection selection, int& openError,
                                                            Options options)
{
    // What opendir does, with O_NOFOLLOW where a link at the path must not be followed and
    // O_NONBLOCK so that a FIFO swapped in for the folder cannot hold the open.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (options.followLink ? 0 : O_NOFOLLOW);
    const int descriptor = ::open(path.c_str(), flags);
    DIR* directory = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (!directory) {
        // errno is copied before the close below, which may overwrite it. fdopendir takes over the
        // descriptor only when it succeeds, so after its failure the descriptor is still ours to
        // close.
        openError = errno > 0 ? errno : EIO;
        if (descriptor >= 0)
            ::close(descriptor);
        return std::nullopt;
    }
    openError = 0;
    return ScanDirectoryStream(directory, path, std::move(selection), std::move(options));
}

ScanDirectoryStream::ScanDirectoryStream(DIR* directory, std::string root, Selection selection, Options options)
    : m_directory(directory), m_root(std::move(root)), m_selection(std::move(selection)), m_options(std::move(options))
{
}

ScanDirectoryStream::ScanDirectoryStream(ScanDirectoryStream&& other) noexcept
    : m_directory(other.m_directory),
      m_root(std::move(other.m_root)),
      m_selection(std::move(other.m_selection)),
      m_options(std::move(other.m_options)),
      m_readError(std::move(other.m_readError))
{
    // The moved-from stream must lose the handle, or both destructors would close it.
    other.m_directory = nullptr;
}

ScanDirectoryStream::~ScanDirectoryStream()
{
    close();
}

void ScanDirectoryStream::close()
{
    if (m_directory)
        ::closedir(m_directory);
    m_directory = nullptr;
}

int ScanDirectoryStream::descriptor() const
{
    return m_directory ? ::dirfd(m_directory) : -1;
}

std::optional<std::string> ScanDirectoryStream::next()
{
    auto entry = nextEntry();
    if (!entry)
        return std::nullopt;
    return std::move(entry->path);
}

std::optional<ScanDirectoryStream::Entry> ScanDirectoryStream::nextEntry()
{
    if (!m_directory)
        return std::nullopt;
    const bool libraries = m_selection.kind == Selection::Kind::libraries;
    while (true) {
        // The handle stays open here, so a later call goes on with the next entry; isOpen() tells
        // this pause from the end.
        if (libraries && m_selection.isCancelled && m_selection.isCancelled())
            return std::nullopt;
        // readdir returns null both at the end and on failure, and leaves errno alone at the end,
        // so errno has to be zero beforehand to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(m_directory);
        if (!entry) {
            const int error = errno;
            if (error != 0)
                m_readError = "Directory enumeration failed (errno " + std::to_string(error) + ": " +
                              std::strerror(error) + ").";
            close();
            return std::nullopt;
        }
        // Copied at once, because the next readdir may overwrite the dirent.
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The catalogue and the worklist hold paths as text: a name that is not UTF-8 is
        // left out and said once, rather than turned into the name of another file.
        const std::string path =
            m_root == "/" ? "/" + name : (m_root.ends_with('/') ? m_root + name : m_root + "/" + name);
        if (!platform::isUtf8(name)) {
            if (!m_options.keepNameNotUtf8) {
                platform::Logger(std::string(platform::kAppLogSubsystem), "SavedScan")
                    .notice("Left out \"" + platform::escapedPathText(path) + "\": its name is not valid UTF-8.");
                continue;
            }
            if (!m_options.keepNameNotUtf8(path))
                continue;
        }
        // For libraries, a regular file passes only as a catalogue. Folders, links and entries the
        // file system reports as DT_UNKNOWN pass whatever their name, so a returned entry need not
        // be a catalogue.
        if (!libraries || entry->d_type != DT_REG || endsWithCatalogue(name))
            return Entry{path, name};
    }
}

}  // namespace ovelmere
