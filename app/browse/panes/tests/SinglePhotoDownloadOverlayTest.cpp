#include "app/browse/panes/SinglePhotoDownloadOverlay.h"

#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

namespace ovelmere {
namespace {

// A download's pill names its size and offers Cancel (disabled when the download cannot be
// stopped); an original being read has the loading pill and no Cancel; each carries its label
// as its accessible name.
TEST(SinglePhotoDownloadOverlay, ShowsTheDownloadOrTheLoadingPill)
{
    testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SinglePhotoDownloadOverlay overlay(1.0);
    QSignalSpy cancels(&overlay, &SinglePhotoDownloadOverlay::cancelClicked);
    overlay.showDownload(QStringLiteral("/photos/a.jpg"), 5'000'000);
    overlay.show();
    EXPECT_EQ(overlay.labelText(), QStringLiteral("Downloading 5 MB\u2026"));
    EXPECT_EQ(overlay.accessibleName(), overlay.labelText());
    ASSERT_TRUE(overlay.cancelButton()->isVisible());
    EXPECT_TRUE(overlay.cancelButton()->isEnabled());
    QTest::mouseClick(overlay.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels.count(), 1);

    overlay.showDownload(QStringLiteral("/photos/a.jpg"), std::nullopt, false);
    EXPECT_EQ(overlay.labelText(), QStringLiteral("Downloading\u2026"));
    EXPECT_FALSE(overlay.cancelButton()->isEnabled());

    overlay.showLoading(QStringLiteral("/photos/b.jpg"), 20'000'000);
    EXPECT_EQ(overlay.labelText(), QStringLiteral("Loading 20 MB original\u2026"));
    EXPECT_FALSE(overlay.cancelButton()->isVisible());
    QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace ovelmere
