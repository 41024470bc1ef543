#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace ovelmere {

// The wording and buttons of one confirmation of an action that cannot be undone. The first
// button is the default, so Return never confirms: builders put a safe choice first.
struct DestructiveConfirmSpec {
    std::string messageText{};
    std::string informativeText{};
    bool isCritical = false;
    std::vector<std::string> titles{};
    int confirmIndex = 0;
    bool operator==(const DestructiveConfirmSpec&) const = default;

    // The alert: critical or warning, one button per title in order, the first the default and
    // the one titled "Cancel", if any, answering Escape.
    std::unique_ptr<QMessageBox> makeAlert(QWidget* parent) const;
    // Runs the alert modally; the index of the clicked button, or -1 when it closed otherwise.
    int run(QWidget* parent) const;
    bool confirmed(int clickedIndex) const { return clickedIndex == confirmIndex; }
};

namespace DestructiveConfirmPolicy {

// A keyword path that names people: the root "People" itself, or one person below it.
struct PersonKeywordScope {
    bool everyone = false;
    std::u32string name{};  // the normalised person name when not everyone
    bool operator==(const PersonKeywordScope&) const = default;
    bool operator<(const PersonKeywordScope& other) const
    {
        return everyone != other.everyone ? everyone < other.everyone : name < other.name;
    }

    // Levels are separated by U+001F; "People" alone is everyone, "People" + one level is one person.
    static std::optional<PersonKeywordScope> of(const std::string& keywordPath);
};

// Full Unicode lower-case mapping, with the Greek capital sigma following the final-sigma rule.
std::u32string normalizedPersonName(const std::u32string& name);

DestructiveConfirmSpec keywordDeletion(const std::vector<std::string>& labels, int64_t rowCount,
                                       const std::vector<std::string>& paths,
                                       const std::vector<std::string>& otherPaths);
DestructiveConfirmSpec folderRelocation(int64_t found, int64_t expected, int64_t cataloged);

}  // namespace DestructiveConfirmPolicy
}  // namespace ovelmere
