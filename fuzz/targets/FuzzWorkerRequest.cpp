// The metadata worker's request handling with the image layer, over a file made of the
// input: the first byte picks the declared extension, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/FuzzInputs.h"
#include "tagwell/RequestHandler.h"

using namespace ovelmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const bool withRaw = std::getenv("OVELMERE_FUZZ_RAW") != nullptr;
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
