#include "app/search/SemanticTokenizerTable.h"

#include <gtest/gtest.h>

#include "app/search/tests/TokenizerTableFixture.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

using namespace testing;

class TokenizerTableFile : public ::testing::Test {
protected:
    void SetUp() override { m_good = writeTokenizerTable(m_folder.path()); }
    bool accepts(const std::vector<uint8_t>& bytes) const
    {
        return SemanticTokenizerTable::parse(bytes, tokenizerDigestOf()) != nullptr;
    }

    ovelmere::testing::TempDir m_folder;
    std::vector<uint8_t> m_good;
};

TEST_F(TokenizerTableFile, TheWrittenTableIsAcceptedOnlyWithItsPinnedDigest)
{
    const auto table = SemanticTokenizerTable::parse(m_good, tokenizerDigestOf());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->vocabularySize(), 25);
    EXPECT_EQ(table->padID(), 0);
    EXPECT_EQ(table->eosID(), 1);
    EXPECT_EQ(table->unkID(), 2);
    EXPECT_FALSE(SemanticTokenizerTable::parse(m_good, std::string(64, '0')));
    EXPECT_FALSE(SemanticTokenizerTable::parse(m_good, ""));
}

TEST_F(TokenizerTableFile, ShortFilesAndBrokenHeadersAreRefused)
{
    EXPECT_FALSE(accepts(std::vector<uint8_t>(m_good.begin(), m_good.begin() + 511)));
    EXPECT_FALSE(accepts(std::vector<uint8_t>(m_good.begin(), m_good.begin() + 512)));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"magic", 0, 0x58585858}, {"format version", 8, 2}, {"header length", 12, 1024}, {"vocabulary size", 80, 0},
        {"pad id", 104, 25},      {"eos id", 108, 0xFFFFFFFF}, {"normalizer source", 120, 0x21},
        {"normalizer target", 124, 0x2582}, {"kind code", 128, 2}, {"section count", 132, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = m_good;
        putU32(bytes, c.at, c.value);
        EXPECT_FALSE(accepts(bytes));
    }
    // The header is not covered by the payload digest: another valid pad id is accepted.
    std::vector<uint8_t> otherPad = m_good;
    putU32(otherPad, 104, 1);
    EXPECT_TRUE(accepts(otherPad));
}

TEST_F(TokenizerTableFile, AnyChangedPayloadByteBreaksTheDigest)
{
    for (size_t at : {size_t(512), m_good.size() / 2, m_good.size() - 1}) {
        std::vector<uint8_t> bytes = m_good;
        bytes[at] ^= 0x01;
        EXPECT_FALSE(accepts(bytes)) << at;
    }
}

TEST_F(TokenizerTableFile, SectionEntriesMustLieInsideTheFileWithTheirExactLength)
{
    struct Case {
        const char* what;
        int section;
        int64_t offsetChange;
        int64_t lengthChange;
    };
    const Case cases[] = {
        {"offset inside the header", 0, -1000000, 0}, {"offset not a multiple of 4", 1, 2, 0},
        {"length one short", 3, 0, -1},               {"length one long", 9, 0, 1},
        {"ends past the file", 10, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = m_good;
        const size_t entry = 136 + size_t(c.section) * 16;
        uint64_t offset = sectionOffset(bytes, c.section);
        offset = c.offsetChange < 0 ? 256 : offset + uint64_t(c.offsetChange);
        putU64(bytes, entry, offset);
        uint64_t length = 0;
        std::memcpy(&length, bytes.data() + entry + 8, 8);
        putU64(bytes, entry + 8, length + uint64_t(c.lengthChange));
        EXPECT_FALSE(accepts(bytes));
    }
}

TEST_F(TokenizerTableFile, SectionContentsAreCheckedBeforeUse)
{
    const uint64_t fallback = sectionOffset(m_good, 0);
    const uint64_t rights = sectionOffset(m_good, 4);
    const uint64_t added = sectionOffset(m_good, 7);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"byte fallback -1", size_t(fallback), 0xFFFFFFFF, true},
        {"byte fallback -2", size_t(fallback), 0xFFFFFFFE, false},
        {"byte fallback past the vocabulary", size_t(fallback), 25, false},
        // Merges sorted by left id: "do g" (left 12) is entry 3; entries 0-4 are ▁a, ab, cd, do, dog.
        {"merge right id past the vocabulary", size_t(rights), 25, false},
        {"added token with no scalars", size_t(added + 8), 0, false},
        {"added token past its scalars", size_t(added + 4), 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = m_good;
        putU32(bytes, c.at, c.value);
        reseal(bytes);
        EXPECT_EQ(accepts(bytes), c.accepted);
    }
}

TEST_F(TokenizerTableFile, MergesOfOneLeftIdMustHaveStrictlyAscendingRightIds)
{
    const std::string json = R"({"model": {"vocab": {"<pad>": 0, "<eos>": 1, "<unk>": 2, "a": 3, "b": 4, "c": 5,
        "ab": 6, "ac": 7}, "merges": ["a b", "a c"]}})";
    std::vector<uint8_t> bytes = writeTokenizerTable(m_folder.path(), json);
    ASSERT_TRUE(SemanticTokenizerTable::parse(bytes, tokenizerDigestOf(json)));
    const uint64_t rights = sectionOffset(bytes, 4);
    putU32(bytes, size_t(rights + 4), 4);  // "a c" becomes a second "a b"
    reseal(bytes);
    EXPECT_FALSE(SemanticTokenizerTable::parse(bytes, tokenizerDigestOf(json)));

    const std::string noMerges = R"({"model": {"vocab": {"<pad>": 0, "<eos>": 1, "<unk>": 2, "a": 3}, "merges": []}})";
    EXPECT_TRUE(SemanticTokenizerTable::parse(writeTokenizerTable(m_folder.path(), noMerges), tokenizerDigestOf(noMerges)));
}

TEST_F(TokenizerTableFile, AddedTokensAreListedLongestFirst)
{
    const auto table = SemanticTokenizerTable::parse(m_good, tokenizerDigestOf());
    ASSERT_TRUE(table);
    const auto& list = table->addedByFirstScalar().at(U'<');
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 23);  // "<x>yz", 5 scalars
    EXPECT_EQ(list[1].id, 22);  // "<x", 2 scalars
}

TEST_F(TokenizerTableFile, CacheLatchesMissingAndBadFilesButRetriesUnreadableOnes)
{
    SemanticTokenizerTableCache cache(tokenizerDigestOf());
    const auto file = m_folder / "SigLIP2Tokenizer.bin";

    ovelmere::platform::testing::startLogLines();
    EXPECT_FALSE(cache.table(file));
    EXPECT_NE(ovelmere::platform::testing::takeLogLines().find("[semantic tokenizer] the tokenizer table is missing at " +
                                                               file.string() + " — latched for this session"),
              std::string::npos);
    writeTableBytes(file, m_good);
    EXPECT_FALSE(cache.table(file));  // latched until the next launch

    SemanticTokenizerTableCache other(tokenizerDigestOf());
    const auto bad = m_folder / "bad.bin";
    writeTableBytes(bad, std::vector<uint8_t>(m_good.begin(), m_good.begin() + 511));
    EXPECT_FALSE(other.table(bad));
    writeTableBytes(bad, m_good);
    EXPECT_FALSE(other.table(bad));

    const auto unreadable = m_folder / "unreadable.bin";
    std::filesystem::create_directory(unreadable);  // present, but not a file that can be read
    ovelmere::platform::testing::startLogLines();
    EXPECT_FALSE(other.table(unreadable));
    EXPECT_NE(ovelmere::platform::testing::takeLogLines().find(" — will retry"), std::string::npos);
    std::filesystem::remove(unreadable);
    writeTableBytes(unreadable, m_good);
    EXPECT_TRUE(other.table(unreadable));
    EXPECT_EQ(other.table(unreadable), other.table(unreadable));
}

TEST_F(TokenizerTableFile, NoTableFileMeansNoTokens)
{
    SemanticTokenizerTableCache cache(tokenizerDigestOf());
    EXPECT_FALSE(tokenizerTableURL(m_folder / "models"));
    EXPECT_FALSE(tokenizeDescription("dog", std::nullopt, cache));
}

class DescriptionTokens : public TokenizerTableFile {
protected:
    void SetUp() override
    {
        TokenizerTableFile::SetUp();
        writeTableBytes(m_folder / "SigLIP2Tokenizer.bin", m_good);
    }
    TokenizedDescription tokenize(const std::string& text)
    {
        auto result = tokenizeDescription(text, tokenizerTableURL(m_folder.path()), m_cache);
        EXPECT_TRUE(result);
        return result.value_or(TokenizedDescription{});
    }
    std::vector<int32_t> tokens(const std::string& text)
    {
        const auto table = m_cache.table(m_folder / "SigLIP2Tokenizer.bin");
        return table ? table->encode(text, 1000) : std::vector<int32_t>{};
    }
    SemanticTokenizerTableCache m_cache{tokenizerDigestOf()};
};

TEST_F(DescriptionTokens, EncodesWithMergesByteFallbackUnknownsAndAddedTokens)
{
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"dog", {13}},                      // d o → do, do g → dog
        {"Dog", {10, 8, 9}},                // no case folding
        {"a b", {4, 3, 5}},                 // the space becomes ▁, which merges with nothing here
        {" ab", {11, 5}},                   // ▁ a (rank 0) beats a b (rank 3); the stale pair is skipped
        {"cdcd", {15, 15}},
        {"\u00e9", {24}},                   // a scalar above 127 found by bisection
        {"\U0001F600", {16, 17, 18, 19}},   // one symbol per UTF-8 byte
        {"qz", {2}},                        // no tokens, no byte tokens: one unk for both
        {"qz\U0001F600d", {16, 17, 18, 19, 2, 7}},  // byte symbols go before the pending unk
        {"<x>yz", {23}},                    // the longer added token wins
        {"<xd", {22, 7}},
        {"do<xg", {12, 22, 9}},             // merges never cross an added token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text), c.ids);
    }
}

TEST_F(DescriptionTokens, PadsToSixtyFourAndTruncatesPastSixtyThree)
{
    const TokenizedDescription empty = tokenize("");
    std::vector<int32_t> expected(64, 0);
    expected[0] = 1;
    EXPECT_EQ(empty.ids, expected);
    EXPECT_FALSE(empty.wasTruncated);

    const TokenizedDescription exact = tokenize(std::string(63, 'a'));
    EXPECT_EQ(exact.ids.size(), 64u);
    EXPECT_EQ(exact.ids[62], 4);
    EXPECT_EQ(exact.ids[63], 1);
    EXPECT_FALSE(exact.wasTruncated);

    const TokenizedDescription longer = tokenize(std::string(64, 'a') + " dog");
    EXPECT_EQ(longer.ids.size(), 64u);
    EXPECT_EQ(longer.ids[62], 4);
    EXPECT_EQ(longer.ids[63], 1);
    EXPECT_TRUE(longer.wasTruncated);
}

}  // namespace
}  // namespace ovelmere::search
