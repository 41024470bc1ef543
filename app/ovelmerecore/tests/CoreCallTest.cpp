/*
 * Checks the two guards around direct core calls: the mapping from a call's status code to an
 * error, and the comparison of the linked core's contract version and checksums with the expected
 * ones. A fake core made of plain functions answers from globals and logs which checksums were
 * asked for, so the tests can also verify order and early stopping. Each test sets those globals
 * itself before use.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ovelmerecore/CoreCall.h"
#include "app/ovelmerecore/CoreConversionError.h"
#include "app/ovelmerecore/CoreInterfaceCheck.h"
#include "app/ovelmerecore/CoreValueCodec.h"

using namespace ovelmere::coreapi;
using Kind = CoreConversionError::Kind;

namespace {

// Runs one status through the check and returns the error it raises, if there is one. Who frees
// the message depends on the code: after 0 it is still ours, for 1 and 2 the check has dealt with
// it, and above 3 it is ours again.
std::optional<CoreConversionError> statusError(int8_t code, const std::string& message)
{
    CoreCallStatus status{.code = code, .errorBuffer = lowerString(message)};
    try {
        checkCallStatus(status);
        freeCoreBuffer(status.errorBuffer);
        return std::nullopt;
    } catch (const CoreConversionError& error) {
        if (code > 3)
            freeCoreBuffer(status.errorBuffer);  // left untouched for unknown codes
        return error;
    }
}

// A core that answers the probe's questions from these values and counts them.
uint32_t g_contractVersion = 30;
std::vector<std::string> g_checksumsAsked;

uint32_t fakeContractVersion()
{
    return g_contractVersion;
}

// The checksum functions take no arguments, so the index and answer are template parameters. The
// index also keeps two functions with the same answer, such as <0, 7> and <1, 7>, apart in the
// log.
template <int Index, uint16_t Value>
uint16_t fakeChecksum()
{
    g_checksumsAsked.push_back(std::to_string(Index));
    return Value;
}

// The argument becomes the expected value of the third entry, whose function answers 9. Passing 9
// gives a full match; another number makes only that last entry differ.
CoreInterfaceProbe fakeProbe(uint16_t lastActual)
{
    CoreInterfaceProbe probe{.contractVersion = fakeContractVersion, .expectedContractVersion = 30};
    probe.checksums = {{"a", fakeChecksum<0, 7>, 7}, {"b", fakeChecksum<1, 7>, 7}, {"c", fakeChecksum<2, 9>, lastActual}};
    return probe;
}

}  // namespace

TEST(CoreCall, TurnsEachStatusCodeIntoItsError)
{
    EXPECT_FALSE(statusError(0, "").has_value());
    EXPECT_EQ(statusError(1, "x")->kind(), Kind::unexpectedCallError);
    const auto fault = statusError(2, "Failed to convert arg 'ids':\nunexpected tag byte for Option");
    EXPECT_EQ(fault->kind(), Kind::corePanic);
    EXPECT_EQ(fault->description(), "Failed to convert arg 'ids':\nunexpected tag byte for Option");
    // An empty message is replaced by a fixed text, so the description is never blank for this
    // code.
    EXPECT_EQ(statusError(2, "")->description(), "Core panicked");
    EXPECT_EQ(statusError(4, "")->kind(), Kind::unexpectedCallStatusCode);
}

TEST(CoreCallDeathTest, StopsOnACancelledCall)
{
    // Code 3 ends the program instead of raising an error, which is why it is missing from the
    // test above.
    CoreCallStatus status{.code = 3, .errorBuffer = {}};
    EXPECT_DEATH(checkCallStatus(status), "Cancellation not supported yet");
}

TEST(CoreInterfaceCheck, ComparesTheContractVersionFirstAndStopsAtTheFirstDifference)
{
    struct Case { uint32_t version; uint16_t lastExpected; uint8_t result; std::vector<std::string> asked; };
    // Both an older and a newer version are refused, and the empty list shows that no checksum is
    // requested then. In the last row the third function answers 9 against an expected 8, so all
    // three are asked before the difference shows.
    const Case cases[] = {
        {29, 9, kContractVersionMismatch, {}},
        {31, 9, kContractVersionMismatch, {}},
        {30, 9, kInterfaceMatches, {"0", "1", "2"}},
        {30, 8, kChecksumMismatch, {"0", "1", "2"}},  // only the last differs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        g_contractVersion = c.version;
        g_checksumsAsked.clear();
        EXPECT_EQ(checkCoreInterface(fakeProbe(c.lastExpected)), c.result);
        EXPECT_EQ(g_checksumsAsked, c.asked);
    }

    g_contractVersion = 30;
    g_checksumsAsked.clear();
    CoreInterfaceProbe firstDiffers = fakeProbe(9);
    // The first function answers 7, so the comparison already fails there.
    firstDiffers.checksums[0].expected = 8;
    EXPECT_EQ(checkCoreInterface(firstDiffers), kChecksumMismatch);
    EXPECT_EQ(g_checksumsAsked, std::vector<std::string>{"0"}) << "the rest are not called";
}

TEST(CoreInterfaceCheck, TheLinkedCoreMatchesAndTheCheckRunsOnce)
{
    const CoreInterfaceProbe& linked = linkedCoreInterface();
    std::ifstream table(OVELMERE_INTERFACE_TABLE);
    ASSERT_TRUE(table) << OVELMERE_INTERFACE_TABLE;
    // The table of operations comes from a path set by the build. Equal sizes show that no
    // operation was left out of the probe, which a matching result alone would not reveal.
    EXPECT_EQ(linked.checksums.size(), nlohmann::json::parse(table).at("operations").size());
    EXPECT_EQ(checkCoreInterface(linked), kInterfaceMatches);

    g_contractVersion = 30;
    g_checksumsAsked.clear();
    const CoreInterfaceProbe probe = fakeProbe(9);
    CoreInterfaceGate gate(probe);
    EXPECT_EQ(gate.result(), kInterfaceMatches);
    g_contractVersion = 31;  // a later change is never seen: the result is kept
    EXPECT_EQ(gate.result(), kInterfaceMatches);
    // Three checksums were asked once each, although the result was read twice.
    EXPECT_EQ(g_checksumsAsked.size(), 3u);
}

TEST(CoreInterfaceCheckDeathTest, StopsTheProgramOnAMismatch)
{
    g_contractVersion = 31;
    const CoreInterfaceProbe wrongVersion = fakeProbe(9);
    CoreInterfaceGate versionGate(wrongVersion);
    // The death happens in a child process, so the test goes on to the checksum case. Both
    // messages must tell the user to rebuild.
    EXPECT_DEATH(versionGate.require(), "contract version does not match.*rebuild the program");

    g_contractVersion = 30;
    // The third checksum is 9 but 1 is expected, while the version now matches, so the checksum
    // message is the one reached.
    const CoreInterfaceProbe wrongChecksum = fakeProbe(1);
    CoreInterfaceGate checksumGate(wrongChecksum);
    EXPECT_DEATH(checksumGate.require(), "interface checksum .* does not match.*rebuild the program");
}
