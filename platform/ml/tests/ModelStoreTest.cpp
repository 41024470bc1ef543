/*
 * Runs ModelStore on models written into temporary folders, on a damaged file and on one shipped
 * model, checking the session or the error text that load() gives back. The last test starts this
 * same program again with a changed environment and a filter naming the telemetry check and the
 * load-and-run test. The child's exit status and the contents of its temporary home carry the
 * result back. The filter holds those test names as text, so renaming either test means changing
 * it too.
 */
#include "platform/ml/ModelStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

using ovelmere::platform::ModelStore;

// The child of the home test below, run first: the runtime's telemetry variable is already set
// when the program's tests begin, before any worker could load a model and set it beside a
// reader of the environment on another thread.
TEST(ModelStoreLoadTimeChild, FindsTheTelemetryVariableSetBeforeAnyModelLoads)
{
    if (!std::getenv("OVELMERE_MODEL_STORE_CHILD"))
        GTEST_SKIP() << "runs only as the home test's child";
    // The parent drops this variable from the environment it hands down, so a "1" found here was
    // set inside the child process and not inherited.
    const char* value = std::getenv("ORT_DISABLE_TELEMETRY");
    EXPECT_STREQ(value, "1");
}

TEST(ModelStore, LoadsAModelByNameAndRunsIt)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeAddBiasModel(dir / "add.onnx", {1, 3}, {1.0f, 2.0f, 3.0f});

    const ModelStore store(dir.path(), 1);
    auto loaded = store.load("add");
    ASSERT_TRUE(loaded.ok()) << loaded.errorMessage;

    // Each column has its own bias, so a shifted or repeated bias would show: 10 + 1, 20 + 2 and
    // 30 + 3. The tensor refers to this array without copying it, so the array has to outlive
    // Run().
    std::array<float, 3> input{10.0f, 20.0f, 30.0f};
    const std::array<int64_t, 2> shape{1, 3};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* inputNames[] = {"x"};
    const char* outputNames[] = {"y"};
    auto outputs = loaded.session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);

    ASSERT_EQ(outputs.size(), 1u);
    const float* y = outputs[0].GetTensorData<float>();
    EXPECT_FLOAT_EQ(y[0], 11.0f);
    EXPECT_FLOAT_EQ(y[1], 22.0f);
    EXPECT_FLOAT_EQ(y[2], 33.0f);
}

TEST(ModelStore, MissingOrDamagedModelIsAFailureWithAMessage)
{
    ovelmere::testing::TempDir dir;
    std::ofstream(dir / "broken.onnx") << "not a model";
    const ModelStore store(dir.path());

    const auto missing = store.load("absent");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.errorMessage.find("is not installed"), std::string::npos);

    const auto broken = store.load("broken");
    EXPECT_FALSE(broken.ok());
    EXPECT_NE(broken.errorMessage.find("could not be loaded"), std::string::npos);
}

TEST(ModelStore, ShippedFaceDetectorLoads)
{
    const ModelStore store(OVELMERE_TEST_MODELS_DIR);
    const auto loaded = store.load("blazeface_front_128");
    EXPECT_TRUE(loaded.ok()) << loaded.errorMessage;
}

// The runtime's telemetry keeps a device identifier under the user's cache folder from its first
// use. A model run in a fresh process whose home is a temporary folder must leave that folder empty.
TEST(ModelStore, AModelRunLeavesNothingInTheUsersHome)
{
    ovelmere::testing::TempDir home;
    std::vector<std::string> environment{"HOME=" + home.path().string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                         "OVELMERE_MODEL_STORE_CHILD=1"};
    for (char** variable = environ; *variable; ++variable) {
        const std::string text(*variable);
        const std::string name = text.substr(0, text.find('='));
        if (name != "HOME" && name != "XDG_CACHE_HOME" && name != "ORT_DISABLE_TELEMETRY")
            environment.push_back(text);
    }
    std::vector<char*> envp;
    // The pointers are taken only once the list is complete: a later push_back could move the
    // strings and leave them dangling.
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=ModelStoreLoadTimeChild.*:ModelStore.LoadsAModelByNameAndRunsIt";
    char* argv[] = {program.data(), filter.data(), nullptr};

    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so WIFEXITED is tested first; a failed
    // expectation in the child gives a nonzero status.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";

    std::vector<std::string> left;
    // Folders are listed as well as files, so even an empty cache folder fails the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "left in the home folder: " << (left.empty() ? "" : left.front());
}
