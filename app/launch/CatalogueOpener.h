#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// The catalogue file: the application data folder + "catalogue.db".
std::filesystem::path catalogueFilePath();

// Opens and migrates the catalogue through the core, then binds the saved-scan state to it.
// The one place where the application opens its catalogue. Main thread; the core works on
// its own worker meanwhile. `bindSavedScan` is empty until the saved-scan area exists.
QCoro::Task<bool> openCatalogueAtLaunch(std::filesystem::path catalogue,
                                        std::function<QCoro::Task<void>()> bindSavedScan);


// Why the catalogue did not open, said for a person, and whether setting the file aside may help.
struct CatalogueTrouble {
    std::string explanation;  // names the file or the disk, and what is wrong
    bool mayBeSetAside = false;  // something is at the catalogue's place and the disk has room
    // The catalogue's write-ahead log is there and Ovelmere may move it: the catalogue may open
    // without it.
    bool logMayBeSetAside = false;
};

// Below this much free room on the catalogue's disk, a failed open is taken for a full disk.
inline constexpr int64_t kCatalogueOpenFreeRoomBytes = 64LL * 1024 * 1024;

// Looks at what lies at `catalogue` and beside it, at what Ovelmere may do with it and at the room
// on its disk. A file Ovelmere may not read or change, or one another program holds, is named and
// never offered to be set aside. Blocking (opens, a lock query and a statvfs).
CatalogueTrouble diagnoseCatalogueTrouble(const std::filesystem::path& catalogue);

// Renames the catalogue and its write-ahead log to "catalogue (damaged <stamp>).db" (and
// ".db.wal") beside it, so an empty catalogue can be made; nothing is deleted. The new name of
// the catalogue, or the reason it could not be moved.
struct SetAsideCatalogue {
    std::filesystem::path movedTo{};
    std::string failure{};  // empty when moved
};
SetAsideCatalogue setAsideDamagedCatalogue(const std::filesystem::path& catalogue, const std::string& stamp);
// Renames the catalogue's write-ahead log to "catalogue (unreadable <stamp>).db.wal" beside it,
// never replacing a file, so that the catalogue can open without it.
SetAsideCatalogue setAsideCatalogueLog(const std::filesystem::path& catalogue, const std::string& stamp);
// Moves a log set aside by setAsideCatalogueLog back beside `catalogue`, never replacing one made
// since. The reason it stayed where it is, or empty.
std::string putBackCatalogueLog(const std::filesystem::path& catalogue, const std::filesystem::path& setAside);
// The sentence that tells the person the catalogue opened without its log, and where the log is.
std::string catalogueLogSetAsideText(const std::filesystem::path& setAside);

// The local time as the set-aside name shows it: "2026-12-28 19.20.05".
std::string catalogueSetAsideStamp();

// The text of the alert of a catalogue that did not open: the trouble, and what the person can do
// (set the file aside, then restore one of `backups`).
std::string catalogueFailureText(const CatalogueTrouble& trouble, const std::vector<std::string>& backups);

}  // namespace ovelmere
