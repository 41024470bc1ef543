/*
 * Keeps the last gallery read error and a failure count in one process-wide slot, the text under a
 * mutex and the count atomic, so counting readers take no lock.
 */
#include "catalogue/GalleryReadFailure.h"

#include <atomic>
#include <mutex>

namespace ovelmere::core {
namespace {

struct Slot {
    std::mutex lock;
    std::optional<std::string> text;
    std::atomic<uint64_t> count{0};
};

Slot& slot()
{
    static Slot* instance = new Slot;
    return *instance;
}

}  // namespace

void recordGalleryQueryError(std::string_view context, std::string_view detail)
{
    Slot& s = slot();
    std::string text = std::string(context) + ": " + std::string(detail);
    {
        const std::lock_guard lock(s.lock);
        s.text = std::move(text);
    }
    // Raised after the text is stored, so a reader who sees the new count finds this text or a
    // later one.
    s.count.fetch_add(1, std::memory_order_seq_cst);
}

std::optional<std::string> catalogueLastReadFailure()
{
    Slot& s = slot();
    const std::lock_guard lock(s.lock);
    return s.text;
}

uint64_t catalogueReadFailureCount()
{
    return slot().count.load(std::memory_order_acquire);
}

}  // namespace ovelmere::core
