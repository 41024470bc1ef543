#include "app/applephotos/ApplePhotosEditCopyOut.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The catalogue's answer for a photo's library identifier, held until the test opens the gate.
struct AnswerGate {
    struct Waiting {
        AnswerGate& gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.waiter = waiter; }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<std::optional<std::string>> answer(AnswerGate* gate)
    {
        co_await Waiting{*gate};
        co_return std::nullopt;  // not a library photo: its own file is handed out
    }

    void open() { std::exchange(waiter, {}).resume(); }

    std::coroutine_handle<> waiter{};
};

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
        AnswerGate gate;
        auto copyOut = std::make_unique<ApplePhotosEditCopyOut>(ApplePhotosEditCopyOut::Services{
            .preferences = preferences, .externalSourceID = [&gate](int64_t) { return AnswerGate::answer(&gate); }});
        auto files = std::make_shared<std::optional<std::vector<std::string>>>();
        QCoro::Task<void> running = collect(*copyOut, {record}, files);
        ASSERT_TRUE(gate.waiter) << "the call waits on the catalogue";
        std::unique_ptr<ApplePhotosEditCopyOut> kept = copierGoes ? nullptr : std::move(copyOut);
        copyOut.reset();
        gate.open();
        ASSERT_TRUE(files->has_value());
        EXPECT_EQ(**files, copierGoes ? std::vector<std::string>{} : std::vector<std::string>{record.filePath});
    }
}

}  // namespace
}  // namespace ovelmere
