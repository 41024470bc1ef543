/*
 * Checks the submenu that offers a search for similar photos, by building real menus and comparing
 * their flattened titles. The first test drives the menu through plain callbacks, so each state
 * can be set by hand and each request recorded. The second connects the menu to a real state cache
 * whose answer is held back, then released while the submenu is on screen.
 */
#include "app/gallery/menus/GalleryFindLikeThisOne.h"

#include <chrono>
#include <memory>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// `value(0)` yields null for an empty menu instead of asserting, so a menu without a first action
// gives null here too.
QMenu* submenuOf(QMenu& menu)
{
    return menu.actions().value(0) ? menu.actions().value(0)->menu() : nullptr;
}

// Flattens a menu to one string per action, so a single comparison covers text, order, separators
// and the enabled state: a disabled item ends in " (off)".
QStringList titles(QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return out;
}

coreapi::ImageRecord photo(int64_t id)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.fileName = "IMG_" + std::to_string(id) + ".jpg";
    return record;
}

}  // namespace

// Covers the states known when the menu is built, then those that change between building and
// opening, and last a search already running. The same context is reused throughout, so each part
// changes the fields it needs before building its menu.
TEST(GalleryFindLikeThisOne, TheTileMenuFollowsTheSelectionTheStateAndTheCollection)
{
    ovelmere::testing::ensureApplication();
    std::vector<int64_t> requested;
    std::vector<int64_t> searched;
    // The recording callbacks capture the two vectors by reference, so these must outlive each
    // menu built from the context.
    FindLikeThisOneContext context{
        .stateOf = [](int64_t id) -> std::optional<SemanticSimilarMenuState> {
            if (id == 1)
                return SemanticSimilarMenuState::ready;
            if (id == 2)
                return SemanticSimilarMenuState::indexNotBuilt;
            // Id 3 falls through to no state, which the menu must show as "Checking…" and not as a
            // missing index.
            return std::nullopt;
        },
        .requestState = [&](int64_t id) { requested.push_back(id); },
        .inAllPhotos = [&](const coreapi::ImageRecord& record) { searched.push_back(record.id); },
    };
    struct Case {
        const char* name;
        std::vector<coreapi::ImageRecord> records;
        int count;
        bool collection;
        QStringList expected;
    };
    const Case cases[] = {
        {"two photos", {photo(1), photo(2)}, 2, false, {"Select one photo (off)"}},
        {"ready", {photo(1)}, 1, false, {"in Current View", "in All Photos"}},
        {"ready with a collection", {photo(1)}, 1, true,
         {"in Current View (off)", "in All Photos", "—", "Not available while a collection is shown (off)"}},
        {"no index", {photo(2)}, 1, false, {"Search index not built (off)"}},
        {"not known yet", {photo(3)}, 1, false, {"Checking… (off)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.collectionShown = c.collection;
        QMenu menu;
        addFindPhotosLikeThisOneItem(menu, c.records, c.count, context);
        // Fatal on purpose, since the checks below dereference the submenu.
        ASSERT_NE(submenuOf(menu), nullptr);
        EXPECT_EQ(menu.actions()[0]->text(), "Find Photos Like This One");
        EXPECT_EQ(titles(*submenuOf(menu)), c.expected);
        EXPECT_TRUE(menu.toolTipsVisible()) << "the command's help shows";
        EXPECT_TRUE(submenuOf(menu)->toolTipsVisible()) << "so does the reason an item is off";
    }
    // In case order: two photos ask for nothing, the two ready cases each ask for 1, and the last
    // two ask for 2 and 3.
    EXPECT_EQ(requested, (std::vector<int64_t>{1, 1, 2, 3})) << "the tile menu asks for the photo's state";

    QMenu menu;
    addFindPhotosLikeThisOneItem(menu, {photo(1)}, 1, context);
    // Action 1 is "in All Photos"; triggering it must hand over the record the menu was built
    // with.
    submenuOf(menu)->actions()[1]->trigger();
    EXPECT_EQ(searched, std::vector<int64_t>{1});

    // An answer that arrives after the menu was built shows when the submenu opens.
    std::optional<SemanticSimilarMenuState> later;
    // Reads `later` at each call, so changing that variable changes the answer for a menu already
    // built.
    context.stateOf = [&](int64_t) { return later; };
    for (const bool tileMenu : {false, true}) {
        SCOPED_TRACE(tileMenu ? "tile menu" : "selection menu");
        later.reset();
        QMenu opened;
        if (tileMenu)
            addFindPhotosLikeThisOneMenu(opened, photo(4), context);
        else
            addFindPhotosLikeThisOneItem(opened, {photo(4)}, 1, context);
        EXPECT_EQ(titles(*submenuOf(opened)), QStringList{"Checking… (off)"});
        later = SemanticSimilarMenuState::ready;
        // Emitting the signal by hand runs the refresh without putting a window on screen.
        emit submenuOf(opened)->aboutToShow();
        EXPECT_EQ(titles(*submenuOf(opened)), (QStringList{"in Current View", "in All Photos"}));
        // A second change shows that the items are rebuilt at each opening, not just when the
        // first answer replaces "Checking…".
        later = SemanticSimilarMenuState::notIndexed;
        emit submenuOf(opened)->aboutToShow();
        EXPECT_EQ(titles(*submenuOf(opened)), QStringList{"Not indexed yet (off)"});
    }

    context.isSearching = true;
    QMenu busy;
    addFindPhotosLikeThisOneMenu(busy, photo(1), context);
    EXPECT_FALSE(busy.actions()[0]->isEnabled()) << "a running search disables the whole command";
    EXPECT_TRUE(busy.actions()[0]->toolTip().startsWith("A search is already running."));
    EXPECT_TRUE(busy.toolTipsVisible()) << "the detail panel's menu shows why";
    EXPECT_TRUE(submenuOf(busy)->toolTipsVisible());
}

// A submenu open on "Checking…" changes to the answer when the cache has it, without reopening.
TEST(GalleryFindLikeThisOne, AnOpenSubmenuFollowsTheAnswerWhenItComes)
{
    ovelmere::testing::ensureApplication();
    // Shared with the coroutine's lambda, so the test can release an answer that is already being
    // awaited.
    const auto answered = std::make_shared<bool>(false);
    SemanticSimilarMenuStateCache cache(
        [answered](std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            // Keeps the request in flight, polling every 5 ms, so that the submenu can be seen in
            // its "Checking…" state first.
            while (!*answered)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            coreapi::SemanticVectorPresenceResult result{.storeOk = true, .storeCount = 10};
            // Each requested id is answered as "indexed" from a store that is ok and holds
            // vectors, which the cache must turn into the ready state.
            for (int64_t id : ids)
                result.items.push_back({id, id, "indexed"});
            co_return result;
        });
    FindLikeThisOneContext context{
        .stateOf = [&cache](int64_t id) { return cache.state(id); },
        .requestState = [&cache](int64_t id) { cache.request(id); },
        .followStates = [&cache](QObject* receiver, std::function<void()> refresh) {
            // The receiver is the connection's context object, so the refresh is no longer called
            // once that object is destroyed.
            QObject::connect(&cache, &SemanticSimilarMenuStateCache::statesChanged, receiver, std::move(refresh));
        },
    };
    QMenu menu;
    addFindPhotosLikeThisOneItem(menu, {photo(5)}, 1, context);
    QMenu* submenu = submenuOf(menu);
    ASSERT_NE(submenu, nullptr);
    submenu->popup(QPoint(0, 0));
    // The answer must arrive while the submenu is really open; otherwise the refresh on opening
    // could hide a missing live update.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenu));
    EXPECT_EQ(titles(*submenu), QStringList{"Checking… (off)"});
    *answered = true;
    // Waiting runs the event loop, which the coroutine's timer needs to resume; the wait ends as
    // soon as the titles match, or after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(*submenu) == QStringList{"in Current View", "in All Photos"}; }, 20000))
        << titles(*submenu).join(", ").toStdString();
    submenu->close();
}
