/*
 * Splits the loaded help topics of one category into titled sidebar groups. The groups() method
 * picks out the category's topics, then walks the fixed table that definitions() returns. Each
 * table row takes the topics it matches out of a shrinking pool, so a topic lands in one group and
 * an earlier row wins over a later one. Topics that no row takes go into a closing group of
 * leftovers. A table id with no loaded topic adds nothing, and a row that matches nothing produces
 * no group.
 */
#include "app/help/HelpSidebarGroup.h"

#include <algorithm>

namespace ovelmere::help {

namespace {

using Definition = HelpSidebarGroup::Definition;

// Marks a row without an overview topic. An empty optional compares unequal to any topic id, so
// matches() then decides by the ids and prefixes alone.
std::optional<QString> none()
{
    return std::nullopt;
}

// The order of rows is the order of groups, but the order of ids inside a row has no effect:
// matched topics keep the order of the incoming topic list, apart from the overview.
const std::vector<Definition> kStart = {
    {"Getting Started", "help-home", {"using-help", "workspace", "understanding-the-catalogue", "control-help-text-size"}, {}},
    {"Viewing Photos", none(), {"viewing-and-opening", "gallery-and-browse-controls", "control-gallery-thumbnail-size", "video-playback-controls"}, {}},
    {"Menus and Shortcuts", none(), {"keyboard-shortcuts", "application-menus", "context-menus"}, {}},
};

const std::vector<Definition> kImporting = {
    {"Importing Photos", "importing-photos", {"importing-removable-storage", "scan-everything", "after-import-processing"}, {}},
    {"Other Photo Libraries", none(), {"importing-lightroom", "importing-apple-photos"}, {}},
};

const std::vector<Definition> kFinding = {
    {"Finding and Queries", "finding-photos",
     {"searching-by-description", "finding-by-filename", "combining-filename-conditions", "building-a-query",
      "saved-queries", "unexpected-search-results", "query-subjects", "finding-film-negatives",
      "combining-conditions", "browse-query-to-photos", "find-and-filter-controls"},
     {}},
    {"People and Quality Filters", "finding-people", {"quality-and-people-filters", "face-search-dialog-controls"}, {}},
};

const std::vector<Definition> kOrganizing = {
    {"Selection and Groups", none(), {"similar-photo-stacks", "pairs-and-duplicates", "browse-and-selection", "ratings-flags-colors"}, {}},
    {"Collections", "collections", {"tarrick-day-dinner-collection", "collection-dialog-controls"}, {}},
    {"Keywords", "keywords", {"keyword-dialog-controls"}, {}},
    {"Copying", "copy-command-guide",
     {"copying-originals", "copy-resized-and-dng", "copying-to-zip", "copy-results-and-counts",
      "control-copy-resized-jpeg-quality", "control-copy-resized-remove-all-metadata"},
     {}},
};

// A prefix takes in new topics without a change here: an id such as "control-tone-example" would
// join "Tone and Curve". Ids outside a row's prefixes must be listed, as
// "control-white-balance-eyedropper" is beside "control-color-".
const std::vector<Definition> kEditing = {
    {"Editing Basics", "editing-photos", {"editor-adjustments", "editor-tools-and-sliders", "control-using-sliders"}, {}},
    {"Tone and Curve", "control-tone-starting-point", {}, {"control-tone-"}},
    {"Color and White Balance", "control-color-starting-point", {"control-white-balance-eyedropper"}, {"control-color-"}},
    {"Presence", none(), {}, {"control-presence-"}},
    {"Crop", "cropping-and-straightening", {}, {"control-crop-"}},
    {"Black & White", "control-bw-convert", {}, {"control-bw-"}},
    {"Calibration", "control-calibration-tool", {}, {"control-calibration-"}},
    {"Color Grading", "control-grading-tool", {}, {"control-grading-"}},
    // "control-detail" has no trailing hyphen: it also claims ids that continue with letters.
    {"Detail and Denoise", "detail-and-noise-reduction", {}, {"control-detail", "control-denoise-"}},
    {"Masking", "masking", {}, {"control-mask-"}},
    {"Heal", "control-heal-tool", {}, {"control-heal-"}},
    {"Saving Edits", "saving-edited-photos", {"control-editor-save-jpeg-quality", "control-editor-save-remove-all-metadata"}, {}},
};

const std::vector<Definition> kMaintaining = {
    {"Processing and Logging", "processing-and-maintenance-commands", {"logging-and-results"}, {}},
    {"Folders and Previews", none(), {"folder-sync", "missing-previews", "fixing-moved-sources", "cloud-online-only-files"}, {}},
    {"Catalog Cleanup", none(), {"removing-from-catalogue", "apple-shared-album-cleanup"}, {}},
    {"Settings", "settings", {}, {"settings-"}},
    {"Backup and Restore", "backup-and-restore", {}, {}},
};

// Ids must match exactly and prefixes at the very start of the topic id; both comparisons respect
// letter case.
bool matches(const Definition& definition, const HelpTopic& topic)
{
    if (definition.overview == topic.id || definition.ids.contains(topic.id))
        return true;
    return std::any_of(definition.prefixes.begin(), definition.prefixes.end(),
                       [&topic](const QString& prefix) { return topic.id.startsWith(prefix); });
}

}  // namespace

const std::vector<HelpSidebarGroup::Definition>& HelpSidebarGroup::definitions(HelpCategory category)
{
    switch (category) {
    case HelpCategory::start: return kStart;
    case HelpCategory::importing: return kImporting;
    case HelpCategory::finding: return kFinding;
    case HelpCategory::organizing: return kOrganizing;
    case HelpCategory::editing: return kEditing;
    case HelpCategory::maintaining: return kMaintaining;
    }
    // Reached only for a value outside the enumerators.
    return kStart;
}

std::vector<HelpSidebarGroup> HelpSidebarGroup::groups(HelpCategory category, const std::vector<HelpTopic>& topics)
{
    // The topics are copied because the input is const; the copies can then be moved from group to
    // group.
    std::vector<HelpTopic> remaining;
    for (const HelpTopic& topic : topics)
        if (topic.category == category)
            remaining.push_back(topic);
    const QString raw = helpCategoryRawValue(category);
    std::vector<HelpSidebarGroup> result;
    for (const Definition& definition : definitions(category)) {
        std::vector<HelpTopic> matched;
        std::vector<HelpTopic> rest;
        // Each topic is moved into one of the two lists, which leaves `remaining` full of
        // moved-from topics until `rest` replaces it below. That replacement is what keeps a later
        // row from claiming the same topic again.
        for (HelpTopic& topic : remaining)
            (matches(definition, topic) ? matched : rest).push_back(std::move(topic));
        remaining = std::move(rest);
        if (matched.empty())
            continue;
        if (definition.overview) {
            // The overview may be absent from the loaded topics even when other ids matched, hence
            // the check against end(). Rotating the one element to the front keeps the others in
            // order: a, b, overview, c becomes overview, a, b, c.
            const auto overview = std::find_if(matched.begin(), matched.end(),
                                               [&definition](const HelpTopic& t) { return t.id == *definition.overview; });
            if (overview != matched.end())
                std::rotate(matched.begin(), overview, overview + 1);
        }
        // The id is built from the title, for example "editing.Crop", so renaming a group also
        // changes the id under which its open state is kept.
        result.push_back({raw + u'.' + definition.title, definition.title, std::move(matched)});
    }
    if (!remaining.empty())
        result.push_back({raw + QStringLiteral(".other"), QStringLiteral("Other Topics"), std::move(remaining)});
    return result;
}

}  // namespace ovelmere::help
