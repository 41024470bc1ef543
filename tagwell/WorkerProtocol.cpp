/*
 * Builds the worker's reply bytes and supplies the small pieces around them: fixed error texts,
 * little-endian conversion and a memory figure read from the Linux proc file system. The functions
 * keep no changing state between calls, so they can be called in any order.
 */
#include "tagwell/WorkerProtocol.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string>

namespace ovelmere::tagwell {

std::string_view workerErrorMessage(uint32_t code)
{
    static constexpr std::array<std::string_view, 8> kTexts{
        "Invalid metadata worker arguments.",
        "Could not read the metadata worker input descriptor.",
        "ImageIO could not create an image source.",
        "ImageIO did not return image properties.",
        "Could not encode image properties within the reply limit.",
        "Could not write the metadata worker reply.",
        "ImageIO could not verify the expected RAW image type.",
        "Could not turn off dataless file downloads in the metadata worker.",
    };
    return kTexts[code < kTexts.size() ? code : kTexts.size() - 1];
}

void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t readLittleEndian(const uint8_t* bytes, int count)
{
    // Starts at the highest byte so that each shift makes room for the next lower one: bytes 34 12
    // give 0x12, then 0x1234.
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::vector<uint8_t> encodeReply(uint64_t id, uint32_t status, uint32_t footprintMegabytes,
                                 std::span<const uint8_t> payload)
{
    std::vector<uint8_t> reply(kReplyHeaderSize + payload.size());
    std::memcpy(reply.data(), kReplyMagic.data(), kReplyMagic.size());
    // Widths are in bytes: 6 of magic plus 8 + 4 + 4 + 4 gives kReplyHeaderSize, 26, so the
    // payload starts right after the last field.
    const uint64_t fields[][2] = {{id, 8}, {status, 4}, {footprintMegabytes, 4}, {payload.size(), 4}};
    size_t offset = kReplyMagic.size();
    for (const auto& [value, width] : fields) {
        for (uint64_t i = 0; i < width; ++i)
            reply[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        offset += width;
    }
    if (!payload.empty())
        std::memcpy(reply.data() + kReplyHeaderSize, payload.data(), payload.size());
    return reply;
}

uint32_t memoryFootprintMegabytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    if (!rollup)
        return 0;
    uint64_t kibibytes = 0;
    bool found = false;
    std::string field;
    uint64_t value = 0;
    std::string unit;
    while (rollup >> field) {
        // Compares whole words, so a longer label such as "SwapPss:" is not added on top of
        // "Swap:".
        if (field == "Private_Dirty:" || field == "Swap:") {
            if (!(rollup >> value >> unit))
                return 0;
            kibibytes += value;
            found = true;
        }
    }
    if (!found)
        return 0;
    const uint64_t bytes = kibibytes * 1024;
    if (bytes >= (uint64_t{1} << 52))
        return 0xFFFFFFFFu;
    // Rounds down: 3071 KiB gives 2. The check above keeps the result within 32 bits, as 2^52 >>
    // 20 is already 2^32.
    return static_cast<uint32_t>(bytes >> 20);
}

}  // namespace ovelmere::tagwell
