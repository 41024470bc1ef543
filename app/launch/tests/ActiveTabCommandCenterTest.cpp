#include "app/launch/ActiveTabCommandCenter.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(ActiveTabCommandCenter, SelectAllGoesToTextFirstThenToTheActiveTab)
{
    ovelmere::testing::ensureApplication();
    ActiveTabCommandCenter center;
    QWidget window;
    auto* field = new QLineEdit("some text", &window);
    auto* other = new QLineEdit(&window);
    other->setReadOnly(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    center.setMainWindow(&window);

    int photosSelections = 0;
    int browseSelections = 0;
    center.publish(ActiveTabCommandCenter::Tab::photos, {{.selectionCount = 3}, {.selectAll = [&] { ++photosSelections; }}});
    center.publish(ActiveTabCommandCenter::Tab::browse, {{}, {.selectAll = [&] { ++browseSelections; }}});

    field->setFocus();
    QApplication::processEvents();
    center.selectAll();
    EXPECT_EQ(field->selectedText(), "some text") << "text editing keeps its own Select All";
    EXPECT_EQ(photosSelections, 0);

    field->clearFocus();
    window.setFocus();
    QApplication::processEvents();
    center.selectAll();
    EXPECT_EQ(photosSelections, 1);
    center.setActiveTab(ActiveTabCommandCenter::Tab::browse);
    center.selectAll();
    EXPECT_EQ(browseSelections, 1);
    EXPECT_EQ(center.currentRegistration()->state.selectionCount, 0);
}

TEST(ActiveTabCommandCenter, TheEditMenuCarriesThePasteboardGroup)
{
    ovelmere::testing::ensureApplication();
    ActiveTabCommandCenter center;
    QMenu menu;
    addPasteboardCommands(menu, center);
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(titles, (QStringList{"Cut", "Copy", "Paste", "Delete", "—", "Select All"}));
    EXPECT_EQ(menu.actions().last()->shortcut(), QKeySequence(QKeySequence::SelectAll));
}
