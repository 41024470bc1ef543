#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace ovelmere::coreapi {

// One operation's checksum function and the value built into the application.
struct CoreChecksumEntry {
    std::string_view operation{};
    uint16_t (*checksum)() = nullptr;
    uint16_t expected = 0;
};

// What the interface check asks of the core. The real probe is the core's own
// functions; tests give their own.
struct CoreInterfaceProbe {
    uint32_t (*contractVersion)() = nullptr;
    uint32_t expectedContractVersion = 0;
    std::vector<CoreChecksumEntry> checksums{};  // in alphabetical order of operation name
};

inline constexpr uint8_t kInterfaceMatches = 0;
inline constexpr uint8_t kContractVersionMismatch = 1;
inline constexpr uint8_t kChecksumMismatch = 2;

// The core library this program is linked with, and the values generated with it.
const CoreInterfaceProbe& linkedCoreInterface();

// 1 when the contract version differs (no checksum function is called then), 2
// at the first differing checksum (the rest are not called), else 0.
uint8_t checkCoreInterface(const CoreInterfaceProbe& probe);

// Runs a check at most once, whichever thread comes first; others wait for it.
class CoreInterfaceGate {
public:
    explicit CoreInterfaceGate(const CoreInterfaceProbe& probe) : m_probe(probe) {}
    uint8_t result();
    // Stops the program when the check found a mismatch.
    void require();

private:
    const CoreInterfaceProbe& m_probe;
    std::once_flag m_once;
    uint8_t m_result = kInterfaceMatches;
};

// The process-wide check against the linked core: every call path into the core
// runs it first.
void ensureCoreInitialized();

}  // namespace ovelmere::coreapi
