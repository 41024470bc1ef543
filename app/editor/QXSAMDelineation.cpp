/*
 * Holds one model state for the whole process behind a mutex. The first loadModels() moves it from
 * notLoaded to loaded or failed, and later calls get a copy of that outcome, whatever folder they
 * pass. composeFamilyMask() asks for the state and reports a failed one's message as its reason,
 * and disableForProcess() puts such a failed state in place by hand.
 */
#include "app/editor/QXSAMDelineation.h"

#include <algorithm>
#include <mutex>

#include <onnxruntime_cxx_api.h>

#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere::QXSAMDelineation {

namespace {

std::mutex& stateLock()
{
    static std::mutex lock;
    return lock;
}

// Takes no lock itself: callers hold stateLock() for as long as they use the reference.
SAMModelState& processState()
{
    static SAMModelState state;
    return state;
}

const platform::Logger& samLog()
{
    static const platform::Logger log(std::string(platform::kAppLogSubsystem), "QXSAMDelineation");
    return log;
}

}  // namespace

SAMModelState loadModels(const std::filesystem::path& modelsFolder)
{
    // Held during the load as well, so a second caller waits and then finds the state decided
    // instead of loading the models again.
    std::lock_guard lock(stateLock());
    SAMModelState& state = processState();
    if (state.kind != SAMModelState::Kind::notLoaded)
        return state;
    const platform::ModelStore store(modelsFolder);
    const char* names[] = {kImageEncoder, kPromptEncoder, kMaskDecoder};
    // All three are looked for before the first is loaded, so an incomplete set costs no session
    // and gets its own message.
    if (!std::all_of(std::begin(names), std::end(names), [&](const char* name) { return store.has(name); })) {
        samLog().error(std::string("QXSAMDelineation: ") + kMissingMessage);
        state = {SAMModelState::Kind::failed, kMissingMessage, {}, {}, {}};
        return state;
    }
    std::shared_ptr<Ort::Session> sessions[3];
    for (int i = 0; i < 3; ++i) {
        platform::ModelLoadResult loaded = store.load(names[i]);
        if (!loaded.ok()) {
            samLog().error(std::string("QXSAMDelineation: ") + kLoadFailedMessage + " " + loaded.errorMessage);
            state = {SAMModelState::Kind::failed, kLoadFailedMessage, {}, {}, {}};
            return state;
        }
        // Sessions are gathered locally first. If the third load fails, the first two are released
        // on return and the state never holds part of a set.
        sessions[i] = std::move(loaded.session);
    }
    state = {SAMModelState::Kind::loaded, {}, sessions[0], sessions[1], sessions[2]};
    return state;
}

std::optional<std::vector<std::uint8_t>> composeFamilyMask(const std::filesystem::path& modelsFolder, Family,
                                                           const std::vector<std::uint8_t>& seedGrid, Diagnostics& diagnostics)
{
    diagnostics = {};
    diagnostics.seedGridPixels = std::count_if(seedGrid.begin(), seedGrid.end(), [](std::uint8_t cell) { return cell != 0; });
    const SAMModelState state = loadModels(modelsFolder);
    if (state.kind == SAMModelState::Kind::failed) {
        diagnostics.reason = state.message;
        return std::nullopt;
    }
    // TODO: prompting and mask decoding over loaded models are not built yet; until they are, a
    // loaded model set is refused like a missing one and the seed-only mask stands.
    diagnostics.reason = kLoadFailedMessage;
    return std::nullopt;
}

void disableForProcess(std::string message)
{
    std::lock_guard lock(stateLock());
    // Replaces a loaded state too. Copies handed out earlier keep their sessions alive through the
    // shared pointers.
    processState() = {SAMModelState::Kind::failed, std::move(message), {}, {}, {}};
}

void writeLogLine(const std::string& line)
{
    samLog().error(line);
}

void resetForTesting()
{
    std::lock_guard lock(stateLock());
    processState() = {};
}

}  // namespace ovelmere::QXSAMDelineation
