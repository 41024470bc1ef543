#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovelmere::search {

// The tokenizer of the search model's text encoder, read from its table file ("QXSIGTOK",
// format 1): vocabulary size, special ids, byte fallback, single-scalar tokens, ranked merges
// sorted for bisection, and added tokens. Immutable once parsed; any thread may use it.
class SemanticTokenizerTable {
public:
    struct AddedToken {
        std::vector<uint32_t> scalars;
        int32_t id = 0;
    };

    // Nothing when any rule of the format is broken or the tokenizer digest is not `pinnedDigestHex`.
    static std::shared_ptr<const SemanticTokenizerTable> parse(std::span<const uint8_t> bytes,
                                                               std::string_view pinnedDigestHex);

    // The ids of `text` (UTF-8), stopping once more than `limit` exist.
    std::vector<int32_t> encode(std::string_view text, size_t limit) const;

    int64_t vocabularySize() const { return m_vocabularySize; }
    int32_t padID() const { return m_padID; }
    int32_t eosID() const { return m_eosID; }
    int32_t unkID() const { return m_unkID; }
    // Added tokens by first scalar, longest first, file order among equal lengths.
    const std::map<uint32_t, std::vector<AddedToken>>& addedByFirstScalar() const { return m_addedByFirstScalar; }

    struct Merge {
        uint32_t rank = 0;
        int32_t newID = 0;
    };
    std::optional<Merge> findMerge(int32_t left, int32_t right) const;

private:
    void encodeRun(std::span<const uint32_t> scalars, std::vector<int32_t>& ids) const;

    int64_t m_vocabularySize = 0;
    int32_t m_padID = 0;
    int32_t m_eosID = 0;
    int32_t m_unkID = 0;
    uint32_t m_normalizerFrom = 0x20;
    uint32_t m_normalizerTo = 0x2581;
    std::vector<int32_t> m_byteFallback{};
    std::vector<int32_t> m_asciiIDs{};
    std::vector<uint32_t> m_singleKeys{};
    std::vector<int32_t> m_singleIDs{};
    std::vector<uint32_t> m_mergeOffsets{};
    std::vector<uint32_t> m_mergeRights{};
    std::vector<uint32_t> m_mergeRanks{};
    std::vector<uint32_t> m_mergeNewIDs{};
    std::map<uint32_t, std::vector<AddedToken>> m_addedByFirstScalar{};
};

using SharedTokenizerTable = std::shared_ptr<const SemanticTokenizerTable>;

struct TokenizerTableLoaded {
    SharedTokenizerTable table;
};
struct TokenizerTableLatched {
    std::string message;
};
struct TokenizerTableRetry {
    std::string message;
};
using SemanticTokenizerTableLoad = std::variant<TokenizerTableLoaded, TokenizerTableLatched, TokenizerTableRetry>;

// The digest this build accepts (a build setting; empty accepts no table).
std::string_view pinnedTokenizerDigest();
// The table file in the models folder, when there is one.
std::optional<std::filesystem::path> tokenizerTableURL(const std::filesystem::path& modelsFolder);
// Maps and verifies one file. A file that is present but unreadable is worth another try; a
// missing file or one that fails verification is not.
SemanticTokenizerTableLoad loadTokenizerTable(const std::filesystem::path& file, std::string_view pinnedDigestHex);

// Tables by path, each read at most once per process unless its failure was transient. The lock
// is held while a file is read, so concurrent callers wait and then find the entry.
class SemanticTokenizerTableCache {
public:
    explicit SemanticTokenizerTableCache(std::string pinnedDigestHex = std::string(pinnedTokenizerDigest()));
    SharedTokenizerTable table(const std::filesystem::path& file);

private:
    std::string m_pinned;
    std::mutex m_lock;
    std::map<std::filesystem::path, SharedTokenizerTable> m_entries;  // empty pointer: latched failure
};

struct TokenizedDescription {
    std::vector<int32_t> ids;  // exactly 64
    bool wasTruncated = false;
};

// The 64 ids the text encoder takes: the first 63 tokens, the end-of-sequence id, then pad ids.
// Nothing without a table file or a usable table.
std::optional<TokenizedDescription> tokenizeDescription(std::string_view text,
                                                        const std::optional<std::filesystem::path>& tableFile,
                                                        SemanticTokenizerTableCache& cache);

}  // namespace ovelmere::search
