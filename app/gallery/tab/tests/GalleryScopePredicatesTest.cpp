/*
 * Checks the gallery's scope at two levels. The plain tests compare the predicate sequences built
 * from a sidebar selection and its reachability as readable text. The fixture tests run the same
 * kinds of scope against a real test catalogue, and require the pages, Select All and the scope's
 * id list to agree on the photos. The last test covers semantic conditions and face searches,
 * where the ids may be refused or come from the state itself.
 */
#include "app/gallery/tab/GalleryScopePredicates.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/GalleryScopeQueries.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;
using coreapi::Connector;
using Reach = SourceGalleryReachabilityScope;

namespace {

// "kind value" per predicate and the connector names between them, for readable expectations.
std::string describe(const PredicateSequence& sequence)
{
    // Connector index - 1 stands between predicates index - 1 and index. A missing value prints as
    // "(none)" while an empty one prints nothing after the space, so the two can be told apart.
    std::string text;
    for (size_t index = 0; index < sequence.predicates.size(); ++index) {
        if (index > 0) {
            const Connector connector = sequence.connectors[index - 1];
            text += connector == Connector::and_ ? " and " : connector == Connector::or_ ? " or " : " xor ";
        }
        text += sequence.predicates[index].kind + " " + sequence.predicates[index].value.value_or("(none)");
    }
    return text;
}

Reach filtered(std::set<std::string> inclusions, std::set<std::string> exclusions)
{
    return {.kind = Reach::Kind::filteredPrefixes, .inclusions = std::move(inclusions), .exclusions = std::move(exclusions)};
}

}  // namespace

TEST(GalleryScopePredicates, TurnsTheSidebarIntoOneSortedSequence)
{
    struct Case {
        const char* name;
        BrowseSelection browse;
        Reach reach;
        const char* expected;
    };
    const Reach pending{.kind = Reach::Kind::pending};
    const Reach broken{.kind = Reach::Kind::unavailableSelection, .brokenRoots = {"/Volumes/Old"}};
    // An expected "path_prefix " is one predicate with an empty value, the form used to match
    // nothing. An expected "" means no predicate at all, which leaves the whole catalogue. Mixing
    // them up would turn an unavailable source into every photo. Dates ignore the inclusions but
    // still carry the exclusions or broken roots.
    const Case cases[] = {
        {"nothing selected", BrowseSelection(), Reach::ordinary(), ""},
        {"sources sorted and given one slash", BrowseSelection::sources({"/Photos/B", "/Photos/A/", ""}), Reach::ordinary(),
         "path_prefix /Photos/A/ or path_prefix /Photos/B/"},
        {"filtered prefixes ignore the selected sources", BrowseSelection::sources({"/Elsewhere"}),
         filtered({"/Photos", ""}, {"/Photos/Private", ""}),
         "path_prefix /Photos/ and path_prefix_not /Photos/Private/"},
        {"exclusions without an inclusion match nothing", BrowseSelection(), filtered({}, {"/Photos/Private"}), "path_prefix "},
        {"pending sources match nothing", BrowseSelection::sources({"/Photos"}), pending, "path_prefix "},
        {"unavailable sources match nothing", BrowseSelection(), broken, "path_prefix "},
        {"dates with broken roots", BrowseSelection::dates({"2024:05:", "2023:12:24"}), broken,
         "capture_prefix 2023:12:24 or capture_prefix 2024:05: and path_prefix_not /Volumes/Old/"},
        {"dates ignore filtered inclusions", BrowseSelection::dates({"2024:"}), filtered({"/Photos"}, {"/Photos/X"}),
         "capture_prefix 2024: and path_prefix_not /Photos/X/"},
        {"dates while pending", BrowseSelection::dates({"2024:"}), pending, "capture_prefix 2024:"},
        {"no dates: the first exclusion has no connector", BrowseSelection::dates({}),
         {.kind = Reach::Kind::unavailableSelection, .brokenRoots = {"", "/B"}},
         "path_prefix_not / and path_prefix_not /B/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PredicateSequence scope = galleryScopePredicates(c.browse, c.reach);
        EXPECT_EQ(describe(scope), c.expected);
        // There is one connector fewer than predicates, and none for an empty sequence: three
        // predicates need two connectors.
        EXPECT_EQ(scope.connectors.size() + (scope.predicates.empty() ? 0 : 1), scope.predicates.size());
        // Scope predicates carry just a kind and a value; the other fields must stay unset.
        for (const coreapi::QueryPredicate& predicate : scope.predicates)
            EXPECT_FALSE(predicate.day || predicate.op || predicate.stars || predicate.num);
    }
}

TEST(GalleryScopePredicates, BrowsePredicatesForSelectAll)
{
    // The overload for sets joins everything by or, folders before dates, and drops empty entries.
    EXPECT_EQ(describe(scopePredicates(std::set<std::string>{"/b", "/a"}, {"2024:", ""})),
              "path_prefix /a/ or path_prefix /b/ or capture_prefix 2024:");
    // The overload for single strings joins folder and date by and, so a photo has to satisfy
    // both.
    EXPECT_EQ(describe(scopePredicates(std::string("/a/"), std::string("2024:05:"))),
              "path_prefix /a/ and capture_prefix 2024:05:");
    EXPECT_TRUE(scopePredicates(std::string(), std::string()).empty());
}

namespace {

// Folders and capture days of the scope cases; "Photos/A Backup" checks whole-folder matching.
class GalleryScopeCatalogue : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        // Small pages make the 18 photos below fill 6 of them, so that Select All has to reach
        // well beyond the shown page.
        m_preferences->setInteger("imagesPerPage", 3);
        const std::pair<const char*, const char*> folders[] = {
            {"Photos/A", "2024:05:01"},        {"Photos/A/Private", "2024:05:02"}, {"Photos/B", "2023:12:24"},
            {"Photos/A Backup", "2024:05:03"}, {"Other", "2024:06:01"},
        };
        // Runs parallel to the folders above: Photos/A gets 5 photos, its Private subfolder 3, and
        // so on. The two arrays must keep the same length and order.
        const int sizes[] = {5, 3, 4, 3, 3};
        for (size_t index = 0; index < std::size(folders); ++index) {
            const std::vector<int64_t> ids = addPhotos(roll(folders[index].first, sizes[index], folders[index].second), false);
            m_byFolder[folders[index].first] = std::set<int64_t>(ids.begin(), ids.end());
        }
    }

    std::set<int64_t> idsIn(std::initializer_list<const char*> folders)
    {
        std::set<int64_t> ids;
        // A folder name that was not set up adds no ids, because operator[] creates an empty set
        // for it; a misspelt name therefore shows up as a failed comparison.
        for (const char* folder : folders)
            ids.insert(m_byFolder[folder].begin(), m_byFolder[folder].end());
        return ids;
    }

    std::string root(const char* folder) const { return folderPath(folder); }

    std::map<std::string, std::set<int64_t>> m_byFolder;
};

}  // namespace

TEST_F(GalleryScopeCatalogue, SelectAllSelectsExactlyWhatThePagesShowInEveryScope)
{
    struct Case {
        const char* name;
        BrowseSelection browse;
        Reach reach;
        std::set<int64_t> expected;
    };
    const BrowseSelection nothing;
    // The expected ids follow from the folders. Photos/A as a source covers 5 + 3 = 8 photos, its
    // subfolder included, but not the 3 in Photos/A Backup, whose path merely starts with the same
    // letters. The date key 2024:05: finds 5 + 3 + 3 = 11; with Photos/A broken, only the 3 of the
    // backup folder remain.
    const Case cases[] = {
        {"whole catalogue", nothing, Reach::ordinary(), idsIn({"Photos/A", "Photos/A/Private", "Photos/B", "Photos/A Backup", "Other"})},
        {"one source, its subfolders, not its namesake", BrowseSelection::sources({root("Photos/A")}), Reach::ordinary(),
         idsIn({"Photos/A", "Photos/A/Private"})},
        {"two sources", BrowseSelection::sources({root("Photos/A"), root("Photos/B")}), Reach::ordinary(),
         idsIn({"Photos/A", "Photos/A/Private", "Photos/B"})},
        {"filtered prefix with an exclusion", nothing, filtered({root("Photos")}, {root("Photos/A/Private")}),
         idsIn({"Photos/A", "Photos/B", "Photos/A Backup"})},
        {"nested exclusions stay out", nothing, filtered({root("Photos")}, {root("Photos/A"), root("Photos/A/Private")}),
         idsIn({"Photos/B", "Photos/A Backup"})},
        {"an exclusion outside every inclusion adds nothing", nothing, filtered({root("Photos/B")}, {root("Other")}),
         idsIn({"Photos/B"})},
        {"one date key", BrowseSelection::dates({"2024:05:"}), Reach::ordinary(),
         idsIn({"Photos/A", "Photos/A/Private", "Photos/A Backup"})},
        {"two date keys", BrowseSelection::dates({"2024:05:01", "2023:12:"}), Reach::ordinary(), idsIn({"Photos/A", "Photos/B"})},
        {"dates without the broken roots", BrowseSelection::dates({"2024:05:"}),
         {.kind = Reach::Kind::unavailableSelection, .brokenRoots = {root("Photos/A")}}, idsIn({"Photos/A Backup"})},
        {"dates while the sources are pending", BrowseSelection::dates({"2023:12:"}), {.kind = Reach::Kind::pending},
         idsIn({"Photos/B"})},
        {"pending sources", BrowseSelection::sources({root("Photos/A")}), {.kind = Reach::Kind::pending}, {}},
        {"unavailable sources", BrowseSelection::sources({root("Photos/A")}),
         {.kind = Reach::Kind::unavailableSelection, .brokenRoots = {root("Photos/A")}}, {}},
    };

    // One view runs through all the cases, so each has to replace the query and the selection the
    // previous one left.
    PhotosView view(*m_preferences);
    view.resize(900, 600);
    view.show();
    CatalogueCurationLease lease;
    EditorSaveDestinationCoordinator editorSaves;
    view.installCommands(lease, editorSaves);
    // The ids of every page's photos, page after page.
    const auto pagesInOrder = [&view] {
        std::vector<int64_t> ids;
        // Walks through the pages as a user would and leaves the view on the last one, which is
        // the shown page for the checks that follow.
        for (int page = 1; page <= view.pageCount(); ++page) {
            QCoro::waitFor(view.loadPage(page));
            EXPECT_EQ(view.currentPage(), page);
            for (const coreapi::ImageRecord& record : view.currentPageImages())
                ids.push_back(record.id);
        }
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::waitFor(view.applyQueryState({.browse = c.browse, .reach = c.reach}));
        const std::vector<int64_t> shownInOrder = pagesInOrder();
        const std::set<int64_t> shown(shownInOrder.begin(), shownInOrder.end());
        // Sets are compared here because the order is checked separately below; the total next to
        // it would reveal a photo listed twice.
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(view.totalCount(), c.expected.size());
        // Seven photos at three a page need three pages, so the larger cases are sure to cover
        // paging.
        if (c.expected.size() >= 7) {
            EXPECT_GE(view.pageCount(), 3);
        }

        // Clears paths, records, off-page ids, anchor and extent, so that what is selected
        // afterwards comes from Select All alone.
        view.replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
        QCoro::waitFor(view.commands()->selectAllInGallery());
        EXPECT_EQ(view.commands()->selectedImageIDs(), c.expected);
        // The shown page's photos are ordinary selections; the rest are selected by id.
        for (const coreapi::ImageRecord& record : view.currentPageImages())
            EXPECT_TRUE(view.selection().contains(record.filePath));
        // A photo must not be counted both by path and by id. With 8 photos the last page shows 2,
        // so 2 are selected by path and 6 by id.
        EXPECT_EQ(view.offPageSelectionIDs().size() + view.selection().size(), c.expected.size());

        auto scoping = currentGalleryScopeImageIDs(view.queryState());
        const std::optional<std::vector<int64_t>> scope = QCoro::waitFor(scoping);
        // Stops the test when the scope could not be read, before the empty optional would be
        // dereferenced.
        ASSERT_TRUE(scope);
        EXPECT_EQ(*scope, shownInOrder) << "the scope lists the pages' photos in the pages' order";
    }

    // A find query's scope, too, is its pages' photos in their order.
    GalleryQueryState finding;
    // The condition sits in the find query and the sidebar is left at its default, so the 11
    // photos of May 2024 are found through the query alone.
    finding.find.append(scopePredicate("capture_prefix", "2024:05:"), Connector::and_);
    QCoro::waitFor(view.applyQueryState(finding));
    const std::vector<int64_t> found = pagesInOrder();
    EXPECT_EQ(std::set<int64_t>(found.begin(), found.end()),
              idsIn({"Photos/A", "Photos/A/Private", "Photos/A Backup"}));
    auto scoping = currentGalleryScopeImageIDs(view.queryState());
    EXPECT_EQ(QCoro::waitFor(scoping), std::optional(found));
}

TEST_F(GalleryScopeCatalogue, ASemanticConditionThatIsNotPreparedGivesNoIDs)
{
    GalleryQueryState state;
    state.find.append(scopePredicate("similar_to", "7"), Connector::and_);
    int censused = 0;
    // Counts only a call that carries exactly the one similar_to condition, so a census of
    // anything else would leave the number too low.
    const SemanticCensus census = [&](const std::vector<coreapi::QueryPredicate>& predicates) {
        censused += predicates.size() == 1 && predicates.front().kind == "similar_to";
    };
    // No preparer is passed, so the semantic condition cannot be made ready. The answer is an
    // empty optional rather than an empty list, which would read as a query without matches.
    auto selecting = gallerySelectAllIDs(state, {}, census);
    EXPECT_FALSE(QCoro::waitFor(selecting).has_value());
    EXPECT_EQ(censused, 0) << "nothing runs, so nothing is counted";
    // Once prepared, the query that runs is counted by the census on its way to the core.
    const SemanticPreparer ready = [](PredicateSequence) -> QCoro::Task<bool> { co_return true; };
    auto prepared = gallerySelectAllIDs(state, ready, census);
    EXPECT_TRUE(QCoro::waitFor(prepared).has_value());
    EXPECT_EQ(censused, 1);

    // A face search answers from its own ids, unless the sidebar is unsettled.
    state.faceSearchTitle = "All Photos · Anna · 2 photos";
    state.faceSearchResultIDs = {5, 3};
    // The refined list wins over the full result, so 3 is returned and 5 is not. The similar_to
    // condition is still in the state and no preparer is given, yet ids come back, because a face
    // search does not run the find query.
    state.faceSearchRefinedIDs = std::vector<int64_t>{3};
    auto refined = gallerySelectAllIDs(state);
    EXPECT_EQ(QCoro::waitFor(refined), std::vector<int64_t>{3});
    // An unsettled sidebar comes before the face search, as it does when the page source is
    // chosen. The result is a present but empty list: nothing to select, as opposed to a failed
    // read.
    state.reach.kind = Reach::Kind::pending;
    auto unsettled = gallerySelectAllIDs(state);
    EXPECT_EQ(QCoro::waitFor(unsettled), std::vector<int64_t>{});
}
