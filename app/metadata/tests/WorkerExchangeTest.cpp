/*
 * Checks the bytes exchanged with a metadata reader process and how the end of an exchange is
 * told. reply() builds a reader's answer by hand, with append() writing its numbers, so
 * parseReply() is tested against a layout spelled out here. The remaining tests cover the request
 * bytes, the wording and code for several endings, and a real child process killed before it is
 * asked anything.
 */
#include "app/metadata/WorkerExchange.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/metadata/ReaderProcesses.h"

namespace ovelmere {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Writes the lowest byte first: 256 in 4 bytes becomes 0, 1, 0, 0.
void append(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The header is 26 bytes: magic 6, id 8, then status, footprint and length at 4 each; the ready
// marker puts 6 more in front. length is only announced, while payloadBytes is what is really
// appended, so a reply can promise more than it holds.
std::vector<uint8_t> reply(bool ready, uint64_t id, uint32_t status, uint64_t length, size_t payloadBytes = 0)
{
    std::vector<uint8_t> out = ready ? bytes("QXMD1\n") : std::vector<uint8_t>{};
    const auto magic = bytes("QXRP2\n");
    out.insert(out.end(), magic.begin(), magic.end());
    append(out, id, 8);
    append(out, status, 4);
    append(out, 12, 4);
    append(out, length, 4);
    out.resize(out.size() + payloadBytes, 'p');
    return out;
}

TEST(ParseReply, AcceptsValidRepliesAndRefusesMalformedOnes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> received;
        int kind;  // 0 needs more, 1 complete, 2 invalid, 3 oversized
    };
    // Neither 1 MiB case carries payload bytes: a length of 1048577 has to be refused from the
    // header alone, while 1048576 is allowed and merely waits for the rest.
    const Case cases[] = {
        {"success with marker", reply(true, 5, 0, 3, 3), 1},
        {"error without marker", reply(false, 5, 66, 0), 1},
        {"error with marker", reply(true, 5, 66, 0), 1},
        {"success without marker", reply(false, 5, 0, 3, 3), 2},
        {"other request id", reply(true, 6, 0, 3, 3), 2},
        {"status above 255", reply(false, 5, 256, 0), 2},
        {"error with a payload", reply(false, 5, 65, 2, 2), 2},
        {"payload of 1 MiB + 1", reply(true, 5, 0, 1048577), 3},
        {"payload of 1 MiB announced", reply(true, 5, 0, 1048576), 0},
        {"junk where the magic goes", bytes("QXMD1\nHELLO!"), 2},
        {"partial magic", bytes("QXMD1\nQXR"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the variant's index, so the order of the alternatives in ParsedReply has to
        // match the numbers in kind.
        EXPECT_EQ(static_cast<int>(parseReply(c.received, 5).index()), c.kind);
    }
}

TEST(ParseReply, GivesTheSameReplyWhateverTheSplit)
{
    // 6 marker bytes, 26 header bytes and 40 payload bytes make 72.
    const std::vector<uint8_t> whole = reply(true, 9, 0, 40, 40);
    const ParsedReply atOnce = parseReply(whole, 9);
    ASSERT_TRUE(std::holds_alternative<ReplyComplete>(atOnce));
    // Byte by byte, asking only for what the parser says it still needs.
    std::vector<uint8_t> received;
    size_t position = 0;
    ParsedReply parsed = ReplyNeedsMore{6};
    while (auto* more = std::get_if<ReplyNeedsMore>(&parsed)) {
        // A parser that is not done must ask for at least 1 byte, and must not ask again once all
        // 72 are in.
        ASSERT_GT(more->bytes, 0u);
        ASSERT_LT(position, whole.size());
        received.push_back(whole[position++]);
        parsed = parseReply(received, 9);
    }
    EXPECT_EQ(position, whole.size());  // never past the reply
    const auto& complete = std::get<ReplyComplete>(parsed);
    EXPECT_EQ(complete.payload, std::get<ReplyComplete>(atOnce).payload);
    EXPECT_EQ(complete.footprintMegabytes, 12u);
    EXPECT_TRUE(complete.readySeen);
}

TEST(MakeRequest, EncodesIdAndExtensionLittleEndian)
{
    const std::vector<uint8_t> request = makeRequest(0x0102030405060708ULL, "nef");
    const std::vector<uint8_t> expected{'Q', 'X', 'R', 'Q', '2', '\n', 8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 'n', 'e', 'f'};
    EXPECT_EQ(request, expected);
    // The length field has 2 bytes, so an extension of 70000 is cut to 65535; the 16 bytes before
    // it are magic 6, id 8 and length 2.
    EXPECT_EQ(makeRequest(0, std::string(70000, 'x')).size(), 16u + 65535u);
}

TEST(ExchangeSummary, NamesHowTheExchangeEnded)
{
    EXPECT_EQ(exchangeSummary(PhotoEnding{.signal = 9, .readerExited = true}), "it ended with signal 9");
    EXPECT_EQ(exchangeSummary(PhotoEnding{.exitCode = 64, .readerExited = true}), "it exited with code 64");
    EXPECT_EQ(exchangeSummary(PhotoEnding{.exitCode = 66}), "it answered 66 in a way an ordinary answer never is");
    EXPECT_EQ(exchangeSummary(ExitUnverified{}), "its exit could not be verified");
    // An answer of 70 is passed on as a verdict; 64 is not, and neither is 66 when it is the code
    // of a process that exited.
    EXPECT_EQ(exchangeVerdictCode(PhotoEnding{.exitCode = 70}), 70);
    EXPECT_EQ(exchangeVerdictCode(PhotoEnding{.exitCode = 64}), std::nullopt);
    EXPECT_EQ(exchangeVerdictCode(PhotoEnding{.exitCode = 66, .readerExited = true}), std::nullopt);
}

TEST(AwaitReply, AWorkerGoneBeforeTheRequestEndsWithItsExitNotASendFailure)
{
    const MetadataReaderSettings settings;
    LaunchFailureStreak streak(settings);
    // The test's own executable stands in for the photo; the reader is dead before it could read
    // it.
    const int descriptor = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    struct Case {
        const char* what;
        bool collectedElsewhere;
    };
    for (const Case c : {Case{"exit collected here", false}, Case{"exit collected by someone else", true}}) {
        SCOPED_TRACE(c.what);
        ReaderStart start = spawnReader(OVELMERE_FAKE_WORKER_PATH, streak);
        auto reader = std::get<std::shared_ptr<Reader>>(start);
        ::kill(reader->child.pid(), SIGKILL);
        // waitpid() takes the exit status, leaving none for awaitReply() to collect. The other
        // branch only gives the kill 100 ms to land and leaves the status in place.
        if (c.collectedElsewhere)
            ::waitpid(reader->child.pid(), nullptr, 0);
        else
            ::usleep(100000);
        const Exchange exchange = awaitReply(*reader, descriptor, "jpg", 2);
        if (c.collectedElsewhere) {
            EXPECT_TRUE(std::holds_alternative<ExitUnverified>(exchange));
        } else {
            const auto* ending = std::get_if<PhotoEnding>(&exchange);
            ASSERT_TRUE(ending);
            EXPECT_TRUE(ending->readerExited);
            EXPECT_EQ(ending->signal, SIGKILL);
        }
        // The lost exchange still counts as a photo served.
        EXPECT_EQ(reader->photosServed, 1);
        EXPECT_EQ(reader->nextSequence, 1u);
    }
    ::close(descriptor);
}

}  // namespace
}  // namespace ovelmere
