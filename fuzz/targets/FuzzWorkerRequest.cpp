// The metadata worker's request handling with the image layer, over a file made of the
// input: the first byte picks the declared extension, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/FuzzInputs.h"
#include "tagwell/RequestHandler.h"

using namespace ovelmere;

namespace {

bool at(std::span<const uint8_t> file, size_t offset, std::string_view magic)
{
    return file.size() >= offset + magic.size() && std::memcmp(file.data() + offset, magic.data(), magic.size()) == 0;
}

// Containers the image layer hands to LibRaw whatever the declared extension (a CR3, CRW,
// RAF, MRW or X3F by its first bytes). LibRaw 0.20 spins for ever on some of them, which the
// worker's CPU limit ends; a timed run leaves them out with the RAW extensions.
bool isRawContainer(std::span<const uint8_t> file)
{
    return (at(file, 4, "ftyp") && at(file, 8, "crx ")) || at(file, 6, "HEAPCCDR") || at(file, 0, "FUJIFILM") ||
           at(file, 0, std::string_view("\0MRM", 4)) || at(file, 0, "FOVb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const bool withRaw = std::getenv("OVELMERE_FUZZ_RAW") != nullptr;
    if (!withRaw && isRawContainer(std::span<const uint8_t>(data + 1, size - 1)))
        return 0;
    const size_t choices = fuzz::kStillExtensions.size() + (withRaw ? fuzz::kRawExtensions.size() : 0);
    const size_t pick = data[0] % choices;
    const std::string_view picked = pick < fuzz::kStillExtensions.size()
                                        ? fuzz::kStillExtensions[pick]
                                        : fuzz::kRawExtensions[pick - fuzz::kStillExtensions.size()];
    const std::optional<std::string> extension =
        picked.empty() ? std::nullopt : std::optional<std::string>(std::string(picked));

    const int descriptor = ::memfd_create("fuzz-request", MFD_CLOEXEC);
    if (descriptor < 0)
        std::abort();
    size_t done = 1;
    while (done < size) {
        const ssize_t wrote = ::write(descriptor, data + done, size - done);
        if (wrote <= 0)
            std::abort();
        done += size_t(wrote);
    }
    tagwell::SourceFile source(descriptor, int64_t(size - 1));  // owns and closes the descriptor
    const tagwell::HandlerResult result = tagwell::handleRequest(source, extension);
    if (const auto* payload = std::get_if<std::vector<uint8_t>>(&result); payload && payload->size() > (1u << 20))
        std::abort();  // the reply must fit its limit
    return 0;
}
