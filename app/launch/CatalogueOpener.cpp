#include "app/launch/CatalogueOpener.h"

#include <algorithm>
#include <ctime>

#include "app/infrastructure/files/DiskSpace.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/files/AppFolders.h"

namespace ovelmere {

std::filesystem::path catalogueFilePath()
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    if (folder.empty())
        return {};
    return folder / "catalogue.db";
}

QCoro::Task<bool> openCatalogueAtLaunch(std::filesystem::path catalogue,
                                        std::function<QCoro::Task<void>()> bindSavedScan)
{
    if (catalogue.empty()) {
        printConsoleLine("Failed to access Application Support directory", platform::LogLevel::error);
        co_return false;
    }
    const std::string path = catalogue.string();
    const double openStart = systemUptimeSeconds();
    const bool opened = co_await coreapi::initializeCatalogue(path);
    StartupPerformance::process().mark("catalog_open_and_migrate", 0, openStart);
    if (!opened) {
        printConsoleLine("Failed to initialize catalogue at " + path, platform::LogLevel::error);
        co_return false;
    }
    const double bindingStart = systemUptimeSeconds();
    if (bindSavedScan)
        co_await bindSavedScan();
    StartupPerformance::process().mark("saved_scan_binding", 0, bindingStart);
    printConsoleLine("Catalogue initialized at " + path, platform::LogLevel::info);
    co_return true;
}


CatalogueTrouble diagnoseCatalogueTrouble(const std::filesystem::path& catalogue)
{
    if (catalogue.empty())
        return {.explanation = "Ovelmere could not find the folder where it keeps its data."};
    if (auto full = DiskSpace::fullDiskExplanation(catalogue.string(), kCatalogueOpenFreeRoomBytes))
        return {.explanation = *full + " Make room on that disk, then open Ovelmere again."};
    std::error_code error;
    const auto status = std::filesystem::symlink_status(catalogue, error);
    const std::string named = "\u201C" + catalogue.string() + "\u201D";
    if (error || !std::filesystem::exists(status))
        return {.explanation = "Ovelmere could not create its catalog " + named +
                               ". Check that you may write to that folder, then open Ovelmere again."};
    if (!std::filesystem::is_regular_file(status))
        return {.explanation = "The place of the catalog, " + named + ", holds something that is not a file.",
                .mayBeSetAside = true};
    return {.explanation = "The catalog file " + named + " could not be read: it may be damaged.",
            .mayBeSetAside = true};
}

SetAsideCatalogue setAsideDamagedCatalogue(const std::filesystem::path& catalogue, const std::string& stamp)
{
    const std::filesystem::path folder = catalogue.parent_path();
    const std::string stem = catalogue.stem().string() + " (damaged " + stamp + ")";
    std::filesystem::path target = folder / (stem + catalogue.extension().string());
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target)); ++n)
        target = folder / (stem + " " + std::to_string(n) + catalogue.extension().string());
    std::error_code error;
    std::filesystem::rename(catalogue, target, error);
    if (error)
        return {.failure = error.message()};
    const std::filesystem::path log = catalogue.string() + ".wal";
    if (std::filesystem::exists(std::filesystem::symlink_status(log, error))) {
        std::filesystem::rename(log, target.string() + ".wal", error);
        if (error) {
            // The catalogue goes back rather than leave a log that belongs to another file.
            std::error_code undo;
            std::filesystem::rename(target, catalogue, undo);
            return {.failure = error.message()};
        }
    }
    return {.movedTo = target};
}

std::string catalogueSetAsideStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

std::string catalogueFailureText(const CatalogueTrouble& trouble, const std::vector<std::string>& backups)
{
    std::string text = "The catalog database could not be opened. No catalog data was removed.\n\n" + trouble.explanation;
    if (!trouble.mayBeSetAside)
        return text + "\n\nPress OK to close Ovelmere, then try opening it again.";
    text += "\n\nSet Aside and Start Empty keeps the file beside it under a dated name and starts an empty catalog.";
    if (!backups.empty()) {
        text += " You can then bring back one of your backups with File \u25B8 Restore from Backup\u2026: ";
        const size_t shown = std::min<size_t>(backups.size(), 5);
        for (size_t i = 0; i < shown; ++i)
            text += (i == 0 ? "" : ", ") + backups[i];
        if (backups.size() > shown)
            text += " and " + std::to_string(backups.size() - shown) + " more";
        text += ".";
    }
    return text + "\n\nPress OK to close Ovelmere without changing anything.";
}

}  // namespace ovelmere
