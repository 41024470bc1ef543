#include "app/applephotos/ApplePhotosEditCopyOut.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/CoroutineGate.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The catalogue's answer for a photo's library identifier, held until the test opens the gate:
// not a library photo, so its own file is handed out.
QCoro::Task<std::optional<std::string>> heldAnswer(testing::CoroutineGate* gate)
{
    co_await gate->wait();
    co_return std::nullopt;
}

QCoro::Task<void> collect(ApplePhotosEditCopyOut& copyOut, std::vector<coreapi::ImageRecord> records,
                          std::shared_ptr<std::optional<std::vector<std::string>>> files)
{
    *files = co_await copyOut.editableFiles(std::move(records), {});
}

// The application goes (and the copier with it) while a call waits on the catalogue: the call
// then ends with nothing, reading none of the services it was given.
TEST(ApplePhotosEditCopyOut, ACallWhoseCopierHasGoneEndsWithNothing)
{
    testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    coreapi::ImageRecord record;
    record.id = 7;
    record.filePath = (dir / "IMG_7.JPG").string();
    for (const bool copierGoes : {false, true}) {
        SCOPED_TRACE(copierGoes ? "copier gone" : "copier kept");
        testing::CoroutineGate gate;
        auto copyOut = std::make_unique<ApplePhotosEditCopyOut>(ApplePhotosEditCopyOut::Services{
            .preferences = preferences, .externalSourceID = [&gate](int64_t) { return heldAnswer(&gate); }});
        auto files = std::make_shared<std::optional<std::vector<std::string>>>();
        QCoro::Task<void> running = collect(*copyOut, {record}, files);
        ASSERT_EQ(gate.waiters.size(), 1u) << "the call waits on the catalogue";
        std::unique_ptr<ApplePhotosEditCopyOut> kept = copierGoes ? nullptr : std::move(copyOut);
        copyOut.reset();
        gate.open();
        ASSERT_TRUE(files->has_value());
        EXPECT_EQ(**files, copierGoes ? std::vector<std::string>{} : std::vector<std::string>{record.filePath});
    }
}

}  // namespace
}  // namespace ovelmere
