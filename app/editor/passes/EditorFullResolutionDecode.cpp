/*
 * Runs one image load on a loader queue and settles its future once, whichever of run() and
 * cancel() gets there first. Both take m_lock and check m_reported before touching the promise,
 * while m_phase tells waitUntilIdle() whether the load is still busy on the other thread. An owner
 * about to go calls cancel() first, then waitUntilIdle().
 */
#include "app/editor/passes/EditorFullResolutionDecode.h"

#include <exception>

#include "EditingCore/FileIO/NegativeImageLoader.h"

namespace ovelmere {

namespace Loader = editing::NegativeImageLoader;

std::shared_ptr<EditorFullResolutionDecode> EditorFullResolutionDecode::start(const std::filesystem::path& file)
{
    std::shared_ptr<EditorFullResolutionDecode> decode(new EditorFullResolutionDecode);
    decode->m_promise.start();
    decode->m_future = decode->m_promise.future();
    const bool heavy = Loader::hasExtensionIn(file, Loader::heavyDecodeExtensions());
    // The task's own shared pointer keeps the object alive until run() returns, even if the owner
    // drops its copy.
    Loader::queue(heavy).async([decode, file] { decode->run(file); });
    return decode;
}

void EditorFullResolutionDecode::run(const std::filesystem::path& file)
{
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled) {
            // No notify needed: waitUntilIdle() blocks only in the running phase, which was never
            // entered.
            m_phase = Phase::over;
            return;
        }
        m_phase = Phase::running;
    }
    editing::ImageHandle image;
    std::exception_ptr failure;
    // Loaded without the lock, so cancel() and isRunning() need not wait for it.
    try {
        image = Loader::readFullResolution(file);
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard lock(m_lock);
    if (!m_reported) {
        if (failure)
            m_promise.setException(failure);
        else
            m_promise.addResult(std::move(image));
        m_promise.finish();
        m_reported = true;
    }
    m_phase = Phase::over;
    m_idle.notify_all();
}

bool EditorFullResolutionDecode::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_phase == Phase::running;
}

void EditorFullResolutionDecode::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_reported)
        return;
    m_promise.setException(std::make_exception_ptr(EditorDecodeCancelled()));
    m_promise.finish();
    m_reported = true;
}

void EditorFullResolutionDecode::waitUntilIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_phase != Phase::running; });
}

}  // namespace ovelmere
