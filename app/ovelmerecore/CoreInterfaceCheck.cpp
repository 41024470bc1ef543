/*
 * Compares the core's contract version and checksums with the expected values and stops the
 * program on a mismatch. ensureCoreInitialized uses one gate for the whole process, so later calls
 * only read the stored result.
 */
#include "app/ovelmerecore/CoreInterfaceCheck.h"

#include "app/ovelmerecore/CoreFatal.h"

namespace ovelmere::coreapi {

uint8_t checkCoreInterface(const CoreInterfaceProbe& probe)
{
    if (probe.contractVersion() != probe.expectedContractVersion)
        return kContractVersionMismatch;
    for (const CoreChecksumEntry& entry : probe.checksums) {
        if (entry.checksum() != entry.expected)
            return kChecksumMismatch;
    }
    return kInterfaceMatches;
}

uint8_t CoreInterfaceGate::result()
{
    // Returning from call_once also makes m_result visible to threads that did not run the check,
    // so the field needs no lock.
    std::call_once(m_once, [this] { m_result = checkCoreInterface(m_probe); });
    return m_result;
}

void CoreInterfaceGate::require()
{
    switch (result()) {
    case kInterfaceMatches:
        return;
    case kContractVersionMismatch:
        coreFatalError("The core library's contract version does not match this application's. "
                       "Clean the build folder and rebuild the program.",
                       kCoreApiSourceName, __LINE__);
    default:
        coreFatalError("An interface checksum of the core library does not match this application's. "
                       "Clean the build folder and rebuild the program.",
                       kCoreApiSourceName, __LINE__);
    }
}

void ensureCoreInitialized()
{
    // The gate keeps a reference to the probe, which must therefore live as long as the gate.
    static CoreInterfaceGate gate(linkedCoreInterface());
    gate.require();
}

}  // namespace ovelmere::coreapi
