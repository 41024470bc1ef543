#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QJsonObject>
#include <QObject>

#include "app/lightroom/LightroomStopToken.h"

namespace ovelmere {

// A photo library or catalog found by the walk, as the coordinator keeps it and as the saved
// scan's header lists it among its accepted libraries.
struct WholeMachineDiscoveredLibrary {
    std::string path{};
    std::string kind{};  // the extension with its dot, as found: ".lrcat", ".photoslibrary", …
    std::string classification{};
    std::string volumeName{};
    bool isDatalessSkip = false;
    bool reachableOnlyViaSymlink = false;
    bool operator==(const WholeMachineDiscoveredLibrary&) const = default;

    QJsonObject toJson() const;
    // Every key is required.
    static std::optional<WholeMachineDiscoveredLibrary> fromJson(const QJsonObject& object);
};

// What a file check found out about one library; `modified` in seconds since the Unix epoch.
struct WholeMachineLibraryFacts {
    bool exists = false;
    std::optional<double> modified{};
};

enum class WholeMachineLibraryKind { lightroomCatalog, applePhotosLibrary, unsupported };
WholeMachineLibraryKind wholeMachineLibraryKind(const std::string& kindString);

// Why a candidate cannot be ticked.
struct WholeMachineIneligibility {
    enum class Reason { sourceUnavailable, dataless, unsupportedKind, noLongerPresent };
    Reason reason = Reason::noLongerPresent;
    std::string sourceReason{};  // sourceUnavailable only
    bool operator==(const WholeMachineIneligibility&) const = default;

    std::string eligibilityText() const;
    // The eligibility text without a leading "SKIPPED: ".
    std::string skipReason() const;
};

// What happened to a candidate.
struct WholeMachineLibraryOutcome {
    enum class Kind { imported, failed, skipped, notChosen, pending, running, stopped, stoppedMidway };
    Kind kind = Kind::notChosen;
    std::string text{};  // imported, failed and skipped only
    bool operator==(const WholeMachineLibraryOutcome&) const = default;

    static WholeMachineLibraryOutcome imported(std::string text) { return {Kind::imported, std::move(text)}; }
    static WholeMachineLibraryOutcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static WholeMachineLibraryOutcome skipped(std::string text) { return {Kind::skipped, std::move(text)}; }
    static WholeMachineLibraryOutcome of(Kind kind) { return {kind, {}}; }
};

// One library offered to the user; `path` is its identity.
struct WholeMachineLibraryCandidate {
    std::string path{};
    std::string displayName{};
    WholeMachineLibraryKind kind = WholeMachineLibraryKind::unsupported;
    std::string kindLabel{};
    std::string classification{};
    std::string volumeName{};
    std::optional<double> modified{};
    std::optional<WholeMachineIneligibility> ineligibility{};
    bool reachableOnlyViaSymlink = false;
    bool isBackupCopy = false;
    bool isDuplicateCopy = false;
    bool isPhotosLibraryInPictures = false;
    WholeMachineLibraryOutcome outcome{};
    bool operator==(const WholeMachineLibraryCandidate&) const = default;

    // The second line under its name.
    std::string detailText() const;
};

// The result of an access check of the ticked libraries.
struct WholeMachinePreparedSelectedAccess {
    std::set<std::string> paths{};
    std::map<std::string, std::string> failures{};
    bool appleThumbnailAccessPrepared = false;
    bool operator==(const WholeMachinePreparedSelectedAccess&) const = default;
};

// The stop of a library run, shared with the import in progress (a catalog import reads it
// between batches).
class WholeMachineImportCancelToken : public LightroomStopToken {};

// The nested "Scan Everything" jobs in progress; one for the application. Main thread.
class WholeMachineJobState : public QObject {
    Q_OBJECT
public:
    static WholeMachineJobState& shared();
    void enter();
    void leave();
    bool isRunning() const { return m_isRunning; }
    int depth() const { return m_depth; }

signals:
    // The first job started or the last one ended.
    void isRunningChanged(bool running);

private:
    bool m_isRunning = false;
    int m_depth = 0;
};

// " · ", the separator of combined texts.
inline constexpr const char* kWholeMachineSeparator = " \u00B7 ";

// The root among `roots` that holds `path`: equal, or a prefix followed by "/" ("/" holds
// every path); the longest wins, the first of equal length.
template <class Root>
const Root* wholeMachineDeepestRoot(const std::vector<Root>& roots, const std::string& path)
{
    const Root* best = nullptr;
    for (const Root& root : roots) {
        const std::string& r = root.rootPath;
        const bool holds = r == "/" || r == path || (path.size() > r.size() && path.compare(0, r.size(), r) == 0 &&
                                                    path[r.size()] == '/');
        if (holds && (!best || r.size() > best->rootPath.size()))
            best = &root;
    }
    return best;
}

}  // namespace ovelmere
