#pragma once

#include <filesystem>
#include <functional>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// The catalogue file: the application data folder + "catalogue.db".
std::filesystem::path catalogueFilePath();

// Opens and migrates the catalogue through the core, then binds the saved-scan state to it.
// The one place where the application opens its catalogue. Main thread; the core works on
// its own worker meanwhile. `bindSavedScan` is empty until the saved-scan area exists.
QCoro::Task<bool> openCatalogueAtLaunch(std::filesystem::path catalogue,
                                        std::function<QCoro::Task<void>()> bindSavedScan);

}  // namespace ovelmere
