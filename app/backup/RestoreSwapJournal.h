#pragma once

#include <optional>
#include <string>

namespace ovelmere::RestoreSwapJournal {

// The restore marker: seven key=value lines recording the last completed step of the swap.
struct Marker {
    int64_t version = 0;
    std::string startedAt{};
    int64_t step = 0;
    std::string shelf{};
    std::string staging{};
    std::string appData{};
    std::string preferencesPlist{};  // the live preferences file
    bool operator==(const Marker&) const = default;

    std::string text() const;
    // Needs all seven keys, with whole numbers for version and step; CRLF reads as LF.
    static std::optional<Marker> parse(const std::string& text);
};

// Judged with when the marker text cannot be parsed: version 0, step 0, no paths.
const Marker& fallbackMarker();

// True when a path cannot stand in a marker line (a line feed or carriage return in it).
bool pathBreaksMarkerLine(const std::string& path);

struct ContainerProbe {
    bool liveAppDataExists = false;
    bool liveCatalogueExists = false;
    bool livePlistExists = false;
    bool shelfHoldsAppData = false;
    bool stagingHoldsAppData = false;
    bool stagingHoldsPreferences = false;
    bool stagingExists = false;
    bool operator==(const ContainerProbe&) const = default;
};

enum class HalfSwapStage { liveSetAside, backupInstalledPartially };

struct Verdict {
    enum class Kind { halfSwapped, noSwapPending, didNotStart, completed };
    Kind kind = Kind::noSwapPending;
    HalfSwapStage stage = HalfSwapStage::liveSetAside;  // meaningful for halfSwapped only
    bool operator==(const Verdict&) const = default;

    // "halfSwapped(…HalfSwapStage.liveSetAside)", "completed", …
    std::string description() const;
};

Verdict verdict(const Marker& marker, const ContainerProbe& probe);

}  // namespace ovelmere::RestoreSwapJournal
