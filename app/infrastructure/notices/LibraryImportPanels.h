#pragma once

#include <filesystem>
#include <optional>

class QWidget;

namespace ovelmere {

// The modal choosers of the two library imports; none when the user cancels. Main thread.
// A photo library is a folder here, so the Apple Photos chooser takes folders (and files).
std::optional<std::filesystem::path> chooseApplePhotosLibrary(QWidget* parent);
// Shows only ".lrcat" files.
std::optional<std::filesystem::path> chooseLightroomCatalog(QWidget* parent);

}  // namespace ovelmere
