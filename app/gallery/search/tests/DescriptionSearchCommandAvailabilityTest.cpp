#include "app/gallery/search/DescriptionSearchCommandAvailability.h"

#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

TEST(DescriptionSearchCommandAvailability, FollowsSheetsOfTheMainWindowOnly)
{
    ovelmere::testing::ensureApplication();
    auto main = std::make_unique<QWidget>();
    QWidget other;
    main->show();
    other.show();
    QPointer<QWidget> mainWindow(main.get());
    DescriptionSearchCommandAvailability availability([&]() -> QWidget* { return mainWindow; });
    QSignalSpy changed(&availability, &DescriptionSearchCommandAvailability::mainWindowShowsSheetChanged);

    QDialog elsewhere(&other);
    elsewhere.setWindowModality(Qt::WindowModal);
    elsewhere.show();
    EXPECT_FALSE(availability.mainWindowShowsSheet()) << "a sheet on another window";
    elsewhere.hide();

    auto* first = new QDialog(main.get());
    first->setWindowModality(Qt::WindowModal);
    first->show();
    EXPECT_TRUE(availability.mainWindowShowsSheet());
    auto* second = new QDialog(main.get());
    second->setWindowModality(Qt::WindowModal);
    second->show();
    first->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(availability.mainWindowShowsSheet()) << "the second sheet is still attached";
    second->hide();
    ASSERT_TRUE(waitUntil([&] { return !availability.mainWindowShowsSheet(); }));
    EXPECT_EQ(changed.count(), 2) << "announced only when the value changes";

    auto* third = new QDialog(main.get());
    third->setWindowModality(Qt::WindowModal);
    third->show();
    ASSERT_TRUE(availability.mainWindowShowsSheet());
    main.reset();  // the main window is gone: nothing counts as a sheet of it
    availability.refreshFromMainWindow();
    EXPECT_FALSE(availability.mainWindowShowsSheet());
}
