#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "platform/bookmarks/Bookmark.h"

class QWidget;

namespace ovelmere {

class CopyDestinationBookmarkStore;
class NoticeOnce;

// A modal panel that chooses one folder (no files; new folders may be made), opening at
// `directory` when given. Nothing when the user cancels. Main thread.
std::optional<std::string> chooseFolder(const QString& message, const QString& prompt,
                                        const std::optional<std::string>& directory, QWidget* parent = nullptr);

// The same panel in the shape of the copy commands' folder hooks: parent first, the folder as a path.
std::optional<std::filesystem::path> chooseFolderPath(QWidget* parent, QString message, QString prompt,
                                                      std::optional<std::filesystem::path> start);

// What choosing a destination folder uses; tests replace the panel and the bookmark maker.
struct DestinationFolderChooser {
    CopyDestinationBookmarkStore& store;
    NoticeOnce& notice;  // shared with every other report of a failed Copy To list update
    QWidget* parent = nullptr;
    std::function<std::optional<std::string>(const QString& message, const QString& prompt,
                                             const std::optional<std::string>& directory)>
        panel{};  // chooseFolder when empty
    std::function<platform::MintedBookmark(const std::string& path)> mint{};  // platform::mintBookmark when empty
};

// Asks for the folder a command writes photos into and remembers it among the Copy To
// destinations. When it cannot be remembered the command still goes ahead (the user is told
// once per run), except when the default destination is being chosen, no bookmark could be
// made and the notice says so: then nothing is returned and the default stays as it was. Main
// thread; the panel and the notice are modal.
std::optional<std::string> chooseDestinationFolder(const DestinationFolderChooser& chooser,
                                                   const std::optional<std::string>& startingAt,
                                                   const QString& message, const QString& prompt, bool asDefault);

}  // namespace ovelmere
