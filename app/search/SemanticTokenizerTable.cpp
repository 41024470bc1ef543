/*
 * Turns a text description into a fixed row of 64 token ids, using a binary table file whose
 * digests and indices are checked first. tokenizeDescription asks the cache for the table; the
 * cache loads it under its lock, and the loader maps the file and has parse copy it into vectors.
 * encode splits the text at added tokens and passes the runs between them to encodeRun, which
 * builds linked symbols and merges them by rank through findMerge. These lookups rely on the
 * orderings parse enforces, so the two must change together.
 */
#include "app/search/SemanticTokenizerTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/search/SearchModelIdentity.h"
#include "platform/crypto/Digest.h"
#include "platform/log/Logger.h"

#ifndef OVELMERE_SEARCH_TOKENIZER_SHA256
#define OVELMERE_SEARCH_TOKENIZER_SHA256 ""
#endif

namespace ovelmere::search {

namespace {

constexpr size_t kHeaderLength = 512;
constexpr size_t kSectionCount = 11;
// Includes the closing eos, so a description has room for 63 ids of its own.
constexpr size_t kOutputTokens = 64;

platform::Logger logger()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "SemanticTokenizer");
}

// Reads little-endian byte by byte, so neither the host's byte order nor alignment matters: 00 02
// 00 00 gives 512. There is no bounds check; the caller must know that offset + 3 lies inside the
// span.
uint32_t u32At(std::span<const uint8_t> bytes, size_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

uint64_t u64At(std::span<const uint8_t> bytes, size_t offset)
{
    return uint64_t(u32At(bytes, offset)) | uint64_t(u32At(bytes, offset + 4)) << 32;
}

// Surrogates are refused along with values past 0x10FFFF, since neither can be encoded as UTF-8.
bool validScalar(uint32_t scalar)
{
    return scalar < 0x110000 && (scalar < 0xD800 || scalar > 0xDFFF);
}

template <typename T>
std::vector<T> readArray(std::span<const uint8_t> section)
{
    // A tail shorter than four bytes would be dropped. With T as int32_t, a stored 0xFFFFFFFF
    // reads as -1, the mark for a byte without a token.
    std::vector<T> values(section.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = T(u32At(section, i * 4));
    return values;
}

// First 0, last `last`, never decreasing.
bool validOffsets(const std::vector<uint32_t>& offsets, uint64_t last)
{
    // The empty test must come first, because front() and back() need an element.
    if (offsets.empty() || offsets.front() != 0 || offsets.back() != last)
        return false;
    return std::is_sorted(offsets.begin(), offsets.end());
}

size_t utf8Length(uint32_t scalar)
{
    return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

// Writes only as many bytes as it returns; the rest of `out` stays untouched. For example, 0x2581
// becomes E2 96 81 and returns 3.
size_t utf8Bytes(uint32_t scalar, uint8_t out[4])
{
    if (scalar < 0x80) {
        out[0] = uint8_t(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        out[0] = uint8_t(0xC0 | scalar >> 6);
        out[1] = uint8_t(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        out[0] = uint8_t(0xE0 | scalar >> 12);
        out[1] = uint8_t(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (scalar & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | scalar >> 18);
    out[1] = uint8_t(0x80 | ((scalar >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((scalar >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (scalar & 0x3F));
    return 4;
}

// Scalars of UTF-8 text; a malformed sequence reads as U+FFFD, one per byte.
std::vector<uint32_t> scalarsOf(std::string_view text)
{
    std::vector<uint32_t> scalars;
    scalars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = bytes[i];
        // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A stray
        // continuation byte such as 0x80 gets 0 and is malformed.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        uint32_t scalar = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = length != 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (bytes[i + k] & 0xC0) == 0x80;
            scalar = scalar << 6 | (bytes[i + k] & 0x3F);
        }
        // The length comparison rejects overlong forms: C0 80 decodes to 0, which needs one byte
        // and not two. The text then yields two U+FFFD, as the scan moves on by a single byte
        // after a failure.
        if (ok && (!validScalar(scalar) || utf8Length(scalar) != length))
            ok = false;
        scalars.push_back(ok ? scalar : 0xFFFD);
        i += ok ? length : 1;
    }
    return scalars;
}

// One run of text as linked symbols, merged pair by pair in rank order (leftmost first on ties).
class SemanticBPEWord {
public:
    // Links are indices into m_symbols, with -1 for no neighbour. Merged symbols stay in the
    // vector, so the indices held in links and in the heap remain valid.
    struct Symbol {
        int32_t id;
        int64_t previous;
        int64_t next;
        size_t length;  // UTF-8 bytes; 0 once merged into the left neighbour
    };

    void add(int32_t id, size_t length)
    {
        const int64_t index = int64_t(m_symbols.size());
        m_symbols.push_back({id, index - 1, -1, length});
        if (index > 0)
            m_symbols[size_t(index - 1)].next = index;
    }

    // Merges by lowest rank, not left to right. With a b c, where (a, b) has rank 5 and (b, c)
    // rank 2, b and c join first; the waiting entry for (a, b) is then checked again against a and
    // its new neighbour.
    void mergeAll(const SemanticTokenizerTable& table)
    {
        if (m_symbols.size() < 2)
            return;
        using Candidate = std::tuple<uint32_t, int64_t, int32_t>;  // rank, position, new id
        // std::greater turns the queue into a min-heap: lowest rank on top, then the lowest
        // position on equal ranks.
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
        for (size_t i = 0; i + 1 < m_symbols.size(); ++i)
            if (const auto merge = table.findMerge(m_symbols[i].id, m_symbols[i + 1].id))
                heap.emplace(merge->rank, int64_t(i), merge->newID);
        while (!heap.empty()) {
            const auto [rank, position, newID] = heap.top();
            heap.pop();
            Symbol& left = m_symbols[size_t(position)];
            // Heap entries are not removed when a merge overtakes them. This one is stale if its
            // left symbol was absorbed or has no right neighbour any more.
            if (left.length == 0 || left.next < 0)
                continue;
            Symbol& right = m_symbols[size_t(left.next)];
            // Either symbol may have changed since the entry was pushed, so the pair is looked up
            // again and must still give the same new id.
            const auto merge = table.findMerge(left.id, right.id);
            if (!merge || merge->newID != newID)
                continue;
            left.id = newID;
            left.length += right.length;
            left.next = right.next;
            // Zero length marks the symbol as dead, both for the stale test above and for
            // appendIds.
            right.length = 0;
            if (left.next >= 0)
                m_symbols[size_t(left.next)].previous = position;
            // The new symbol forms new pairs with both neighbours. Without these pushes, a token
            // built from three or more symbols could not come about.
            if (left.previous >= 0)
                if (const auto before = table.findMerge(m_symbols[size_t(left.previous)].id, newID))
                    heap.emplace(before->rank, left.previous, before->newID);
            if (left.next >= 0)
                if (const auto after = table.findMerge(newID, m_symbols[size_t(left.next)].id))
                    heap.emplace(after->rank, position, after->newID);
        }
    }

    void appendIds(std::vector<int32_t>& ids) const
    {
        for (const Symbol& symbol : m_symbols)
            if (symbol.length != 0)
                ids.push_back(symbol.id);
    }

private:
    std::vector<Symbol> m_symbols;
};

}  // namespace

// Returns null at the first check that fails, so a partly filled table never reaches the caller.
// The order matters: sizes and section bounds are settled before anything is read through them,
// and ids and offsets before encoding uses them as indices.
std::shared_ptr<const SemanticTokenizerTable> SemanticTokenizerTable::parse(std::span<const uint8_t> bytes,
                                                                            std::string_view pinnedDigestHex)
{
    // Makes the fixed header offsets read below valid, up to the end of the section directory at
    // 136 + 11 * 16 = 312.
    if (bytes.size() < kHeaderLength)
        return nullptr;
    if (std::memcmp(bytes.data(), "QXSIGTOK", 8) != 0 || u32At(bytes, 8) != 1 || u32At(bytes, 12) != kHeaderLength)
        return nullptr;
    // Compared as text, so the pinned digest has to be spelled the way platform::toHex writes it.
    if (platform::toHex(bytes.subspan(16, 32)) != pinnedDigestHex)
        return nullptr;
    // This hash covers the bytes after the header only; the header's counts and offsets are
    // checked one by one below.
    const platform::Sha256Digest payload = platform::sha256(bytes.subspan(kHeaderLength));
    if (!std::equal(payload.begin(), payload.end(), bytes.begin() + 48))
        return nullptr;
    // Held in 64 bits so that products such as 12 * A below cannot wrap.
    const uint64_t V = u32At(bytes, 80);
    const uint64_t M = u32At(bytes, 84);
    const uint64_t S = u32At(bytes, 88);
    const uint64_t A = u32At(bytes, 92);
    const uint64_t P = u32At(bytes, 96);
    const uint64_t T = u32At(bytes, 100);
    if (V == 0 || u32At(bytes, 128) != 3 || u32At(bytes, 132) != kSectionCount)
        return nullptr;
    if (u32At(bytes, 120) != 0x20 || u32At(bytes, 124) != 0x2581)
        return nullptr;
    // A stored value of 2^31 or more turns negative here and is refused by the loop.
    const int32_t special[3] = {int32_t(u32At(bytes, 104)), int32_t(u32At(bytes, 108)), int32_t(u32At(bytes, 112))};
    for (int32_t id : special)
        if (id < 0 || uint64_t(id) >= V)
            return nullptr;

    // Each section's exact byte length, derived from the counts. The 4 * V + 4 sections hold V + 1
    // offsets, one more than there are ids, so every id has both a start and an end: V = 3 gives
    // 16 bytes, or four offsets.
    const uint64_t expected[kSectionCount] = {1024, 4 * S, 4 * S, 4 * V + 4, 4 * M, 4 * M, 4 * M, 12 * A, 4 * P, 4 * V + 4, T};
    std::span<const uint8_t> sections[kSectionCount];
    for (size_t s = 0; s < kSectionCount; ++s) {
        const uint64_t offset = u64At(bytes, 136 + s * 16);
        const uint64_t length = u64At(bytes, 136 + s * 16 + 8);
        // The offset is compared with the file size before the subtraction, which would otherwise
        // wrap for an offset past the end.
        if (offset < kHeaderLength || offset % 4 != 0 || length != expected[s] || offset > bytes.size() ||
            length > bytes.size() - offset)
            return nullptr;
        sections[s] = bytes.subspan(size_t(offset), size_t(length));
    }

    auto table = std::shared_ptr<SemanticTokenizerTable>(new SemanticTokenizerTable());
    table->m_vocabularySize = int64_t(V);
    table->m_padID = special[0];
    table->m_eosID = special[1];
    table->m_unkID = special[2];
    table->m_byteFallback = readArray<int32_t>(sections[0]);
    table->m_singleKeys = readArray<uint32_t>(sections[1]);
    table->m_singleIDs = readArray<int32_t>(sections[2]);
    table->m_mergeOffsets = readArray<uint32_t>(sections[3]);
    table->m_mergeRights = readArray<uint32_t>(sections[4]);
    table->m_mergeRanks = readArray<uint32_t>(sections[5]);
    table->m_mergeNewIDs = readArray<uint32_t>(sections[6]);
    const std::vector<uint32_t> added = readArray<uint32_t>(sections[7]);
    const std::vector<uint32_t> addedScalars = readArray<uint32_t>(sections[8]);
    const std::vector<uint32_t> textOffsets = readArray<uint32_t>(sections[9]);

    const auto inVocabulary = [V](int64_t id) { return id >= 0 && uint64_t(id) < V; };
    for (int32_t id : table->m_byteFallback)
        if (id != -1 && !inVocabulary(id))
            return nullptr;
    for (int32_t id : table->m_singleIDs)
        if (!inVocabulary(id))
            return nullptr;
    for (uint32_t key : table->m_singleKeys)
        if (!validScalar(key))
            return nullptr;
    // Finds a neighbouring pair that does not strictly rise, so both disorder and duplicates are
    // refused: 5, 9, 9 fails at the second 9. encodeRun's lower_bound depends on this order.
    if (std::adjacent_find(table->m_singleKeys.begin(), table->m_singleKeys.end(), std::greater_equal<>()) !=
        table->m_singleKeys.end())
        return nullptr;
    // Offsets that rise from 0 to M keep every slice taken from them inside the merge arrays.
    if (!validOffsets(table->m_mergeOffsets, M))
        return nullptr;
    for (uint32_t right : table->m_mergeRights)
        if (right >= V)
            return nullptr;
    for (uint32_t id : table->m_mergeNewIDs)
        if (id >= V)
            return nullptr;
    for (uint32_t rank : table->m_mergeRanks)
        if (rank >= M)
            return nullptr;
    // The text offsets are checked for shape and not kept in the table, since encoding works with
    // ids alone.
    if (!validOffsets(textOffsets, T))
        return nullptr;
    // The right ids must strictly rise within each left id's slice, as findMerge searches there by
    // halving. Order across slices does not matter.
    for (uint64_t left = 0; left < V; ++left) {
        const auto begin = table->m_mergeRights.begin() + table->m_mergeOffsets[left];
        const auto end = table->m_mergeRights.begin() + table->m_mergeOffsets[left + 1];
        if (std::adjacent_find(begin, end, std::greater_equal<>()) != end)
            return nullptr;
    }

    for (uint64_t a = 0; a < A; ++a) {
        const int32_t id = int32_t(added[a * 3]);
        const uint64_t first = added[a * 3 + 1];
        const uint64_t count = added[a * 3 + 2];
        // The 64-bit sum cannot wrap. Refusing a count of 0 keeps front() valid below and ensures
        // that a match in encode always moves forward.
        if (!inVocabulary(id) || count < 1 || first + count > P)
            return nullptr;
        AddedToken token{.scalars = std::vector<uint32_t>(addedScalars.begin() + first, addedScalars.begin() + first + count),
                         .id = id};
        if (!std::all_of(token.scalars.begin(), token.scalars.end(), validScalar))
            return nullptr;
        table->m_addedByFirstScalar[token.scalars.front()].push_back(std::move(token));
    }
    // Longest first, so the first match encode finds is also the longest one. The stable sort
    // keeps file order among tokens of equal length.
    for (auto& [scalar, tokens] : table->m_addedByFirstScalar)
        std::stable_sort(tokens.begin(), tokens.end(),
                         [](const AddedToken& a, const AddedToken& b) { return a.scalars.size() > b.scalars.size(); });
    // Direct lookup for ASCII, with -1 for a character that has no token; other scalars go through
    // the binary search.
    table->m_asciiIDs.assign(128, -1);
    for (size_t k = 0; k < table->m_singleKeys.size(); ++k)
        if (table->m_singleKeys[k] < 128)
            table->m_asciiIDs[table->m_singleKeys[k]] = table->m_singleIDs[k];
    return table;
}

// Offsets cut the merge arrays into one slice per left id. With offsets 0, 2, 2, 5, left id 0 owns
// entries 0 and 1, id 1 owns none, and id 2 owns entries 2 to 4.
std::optional<SemanticTokenizerTable::Merge> SemanticTokenizerTable::findMerge(int32_t left, int32_t right) const
{
    // The slice end is read at left + 1, so that index must exist too.
    if (left < 0 || right < 0 || uint64_t(left) + 1 >= m_mergeOffsets.size())
        return std::nullopt;
    size_t low = m_mergeOffsets[size_t(left)];
    size_t high = m_mergeOffsets[size_t(left) + 1];
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (m_mergeRights[mid] == uint32_t(right))
            return Merge{.rank = m_mergeRanks[mid], .newID = int32_t(m_mergeNewIDs[mid])};
        if (m_mergeRights[mid] < uint32_t(right))
            low = mid + 1;
        else
            high = mid;
    }
    return std::nullopt;
}

// Gives each scalar its own token, else one token per UTF-8 byte, else a share in an unk, then
// merges the whole run. Merges never cross into another run, because each call builds its own
// word.
void SemanticTokenizerTable::encodeRun(std::span<const uint32_t> scalars, std::vector<int32_t>& ids) const
{
    SemanticBPEWord word;
    // Counted in UTF-8 bytes: two neighbouring three-byte scalars without tokens become one unk
    // symbol of length 6.
    size_t pendingUnk = 0;
    for (uint32_t c : scalars) {
        if (c == m_normalizerFrom)
            c = m_normalizerTo;
        std::optional<int32_t> vocabulary;
        if (c < 128) {
            if (m_asciiIDs[c] >= 0)
                vocabulary = m_asciiIDs[c];
        } else {
            const auto found = std::lower_bound(m_singleKeys.begin(), m_singleKeys.end(), c);
            if (found != m_singleKeys.end() && *found == c)
                vocabulary = m_singleIDs[size_t(found - m_singleKeys.begin())];
        }
        if (vocabulary) {
            if (pendingUnk > 0) {
                word.add(m_unkID, pendingUnk);
                pendingUnk = 0;
            }
            word.add(*vocabulary, utf8Length(c));
            continue;
        }
        uint8_t encoded[4];
        const size_t length = utf8Bytes(c, encoded);
        // Byte fallback is all or nothing: if one byte of the scalar has no token, the whole
        // scalar counts towards the unk.
        const bool allBytes = std::all_of(encoded, encoded + length, [this](uint8_t b) { return m_byteFallback[b] >= 0; });
        if (allBytes) {
            for (size_t k = 0; k < length; ++k)
                word.add(m_byteFallback[encoded[k]], 1);
        } else {
            pendingUnk += length;  // neighbouring scalars without tokens fuse into one unk
        }
    }
    if (pendingUnk > 0)
        word.add(m_unkID, pendingUnk);
    word.mergeAll(*this);
    word.appendIds(ids);
}

// The limit stops work early and does not trim: the result can be longer than `limit`, which is
// how a caller learns that the text did not fit. It is checked between runs, so a run is always
// encoded whole.
std::vector<int32_t> SemanticTokenizerTable::encode(std::string_view text, size_t limit) const
{
    const std::vector<uint32_t> scalars = scalarsOf(text);
    std::vector<int32_t> ids;
    ids.reserve(std::min<size_t>(scalars.size() + 1, 256));
    const std::span<const uint32_t> all(scalars);
    size_t start = 0;
    size_t i = 0;
    while (i < scalars.size()) {
        if (ids.size() > limit)
            return ids;
        // Added tokens are matched against the original scalars, since encodeRun replaces
        // m_normalizerFrom only later and only inside runs.
        const auto list = m_addedByFirstScalar.find(scalars[i]);
        const AddedToken* match = nullptr;
        if (list != m_addedByFirstScalar.end())
            for (const AddedToken& token : list->second)
                if (scalars.size() - i >= token.scalars.size() &&
                    std::equal(token.scalars.begin(), token.scalars.end(), scalars.begin() + i)) {
                    match = &token;
                    break;
                }
        if (!match) {
            // The scalar stays in the open run that began at `start`.
            ++i;
            continue;
        }
        // Skips the empty run at the start of the text or between two adjacent added tokens.
        if (start < i) {
            encodeRun(all.subspan(start, i - start), ids);
            if (ids.size() > limit)
                return ids;
        }
        ids.push_back(match->id);
        i += match->scalars.size();
        start = i;
    }
    if (ids.size() > limit)
        return ids;
    if (start < scalars.size())
        encodeRun(all.subspan(start), ids);
    return ids;
}

std::string_view pinnedTokenizerDigest()
{
    return OVELMERE_SEARCH_TOKENIZER_SHA256;
}

std::optional<std::filesystem::path> tokenizerTableURL(const std::filesystem::path& modelsFolder)
{
    const auto file = modelsFolder / kTokenizerTableFile;
    std::error_code error;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // present here. The error_code overload avoids an exception.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return std::nullopt;
    return file;
}

// Sorts failures into two kinds for the cache: a latched one for a missing file or content that
// fails parse, and a retry for a file that is there but could not be opened, inspected or mapped.
SemanticTokenizerTableLoad loadTokenizerTable(const std::filesystem::path& file, std::string_view pinnedDigestHex)
{
    // O_NONBLOCK keeps open() from waiting for a writer if the path is a FIFO, which the S_ISREG
    // test then refuses. O_NOFOLLOW makes a symbolic link as the last path component fail to open.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    int error = descriptor < 0 ? errno : 0;
    struct stat status {};
    if (descriptor >= 0 && ::fstat(descriptor, &status) != 0)
        error = errno;
    else if (descriptor >= 0 && !S_ISREG(status.st_mode))
        error = EINVAL;
    if (error != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        std::error_code exists;
        // Looks at the path again to tell the cases apart: a directory, for example, fails with
        // EINVAL but exists, so it is a retry and not a missing file.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, exists)))
            return TokenizerTableRetry{"the tokenizer table could not be read: " + std::string(std::strerror(error))};
        return TokenizerTableLatched{"the tokenizer table is missing at " + file.string()};
    }
    const size_t size = size_t(status.st_size);
    SharedTokenizerTable table;
    // mmap refuses a length of zero, so an empty file skips it and ends as failed verification.
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            const int mapError = errno;
            ::close(descriptor);
            return TokenizerTableRetry{"the tokenizer table could not be read: " + std::string(std::strerror(mapError))};
        }
        // parse copies what it keeps into its own vectors, so the mapping can be released straight
        // afterwards.
        table = SemanticTokenizerTable::parse(std::span(static_cast<const uint8_t*>(mapped), size), pinnedDigestHex);
        ::munmap(mapped, size);
    }
    ::close(descriptor);
    if (!table)
        return TokenizerTableLatched{"the tokenizer table at " + file.string() + " failed verification"};
    return TokenizerTableLoaded{std::move(table)};
}

SemanticTokenizerTableCache::SemanticTokenizerTableCache(std::string pinnedDigestHex) : m_pinned(std::move(pinnedDigestHex))
{
}

// Returns null on failure. The lock is held during the load, so threads that ask for the same file
// at once cause one load and the others find its entry; a request for another file waits too.
SharedTokenizerTable SemanticTokenizerTableCache::table(const std::filesystem::path& file)
{
    // Normalising lets spellings such as a/./b and a/b share an entry. It works on the text of the
    // path and does not resolve links.
    const std::filesystem::path key = file.lexically_normal();
    std::lock_guard lock(m_lock);
    if (const auto found = m_entries.find(key); found != m_entries.end())
        return found->second;
    SemanticTokenizerTableLoad load = loadTokenizerTable(key, m_pinned);
    if (auto* loaded = std::get_if<TokenizerTableLoaded>(&load)) {
        m_entries[key] = loaded->table;
        return loaded->table;
    }
    if (const auto* latched = std::get_if<TokenizerTableLatched>(&load)) {
        logger().notice("[semantic tokenizer] " + latched->message + " — latched for this session");
        // A null entry is a remembered failure: later calls return it without touching the disk,
        // even if a good file has since appeared at that path.
        m_entries[key] = nullptr;
        return nullptr;
    }
    // No entry is stored, so the next call tries the file again.
    logger().notice("[semantic tokenizer] " + std::get<TokenizerTableRetry>(load).message + " — will retry");
    return nullptr;
}

// Returns nullopt without a path or a usable table; otherwise exactly 64 ids.
std::optional<TokenizedDescription> tokenizeDescription(std::string_view text,
                                                        const std::optional<std::filesystem::path>& tableFile,
                                                        SemanticTokenizerTableCache& cache)
{
    if (!tableFile)
        return std::nullopt;
    const SharedTokenizerTable table = cache.table(*tableFile);
    if (!table)
        return std::nullopt;
    const size_t keep = kOutputTokens - 1;
    const std::vector<int32_t> ids = table->encode(text, keep);
    // encode returns more than 63 ids only if the text did not fit; exactly 63 is not a
    // truncation.
    TokenizedDescription result{.ids = {}, .wasTruncated = ids.size() > keep};
    result.ids.assign(ids.begin(), ids.begin() + std::min(ids.size(), keep));
    result.ids.push_back(table->eosID());
    // Pads after the eos: 5 ids plus eos leave 58 pads, while 70 ids are cut to 63 plus eos and
    // leave none.
    result.ids.resize(kOutputTokens, table->padID());
    return result;
}

}  // namespace ovelmere::search
