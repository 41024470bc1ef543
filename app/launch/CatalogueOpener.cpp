#include "app/launch/CatalogueOpener.h"

#include "app/infrastructure/ConsoleLine.h"
#include "app/infrastructure/StartupPerformance.h"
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

}  // namespace ovelmere
