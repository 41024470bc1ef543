#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "platform/crypto/Digest.h"

namespace ovelmere::search::testing {

// A small tokenizer in the common JSON layout: specials, letters, "▁", four byte tokens (those of
// 😀), "é", ranked merges and added tokens "<x" and "<x>yz" sharing their first scalar.
inline const char* kTinyTokenizerJson = R"({
  "added_tokens": [{"id": 22, "content": "<x"}, {"id": 23, "content": "<x>yz"}],
  "model": {
    "vocab": {"<pad>": 0, "<eos>": 1, "<unk>": 2, "\u2581": 3, "a": 4, "b": 5, "c": 6, "d": 7, "o": 8,
              "g": 9, "D": 10, "\u2581a": 11, "do": 12, "dog": 13, "ab": 14, "cd": 15,
              "<0xF0>": 16, "<0x9F>": 17, "<0x98>": 18, "<0x80>": 19, "<": 20, "x": 21, "\u00e9": 24},
    "merges": ["\u2581 a", "d o", "do g", "a b", "c d"]
  }
})";

inline std::vector<uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeTableBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the table writer of tools/ on `json`; answers the table's bytes.
inline std::vector<uint8_t> writeTokenizerTable(const std::filesystem::path& folder, const std::string& json = kTinyTokenizerJson)
{
    const auto source = folder / "tokenizer.json";
    const auto table = folder / "table.bin";
    std::ofstream(source, std::ios::trunc) << json;
    QProcess writer;
    writer.start(QStringLiteral(OVELMERE_PYTHON),
                 {QStringLiteral(OVELMERE_TOKENIZER_TABLE_WRITER), QString::fromStdString(source.string()),
                  QString::fromStdString(table.string())});
    EXPECT_TRUE(writer.waitForFinished(120000));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    return readBytes(table);
}

inline std::string tokenizerDigestOf(const std::string& json = kTinyTokenizerJson)
{
    return platform::sha256Hex(json);
}

inline uint64_t sectionOffset(const std::vector<uint8_t>& bytes, int section)
{
    uint64_t offset = 0;
    std::memcpy(&offset, bytes.data() + 136 + section * 16, 8);
    return offset;
}

inline void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

inline void putU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    std::memcpy(bytes.data() + at, &value, 8);
}

// Writes the payload digest for the bytes as they are now.
inline void reseal(std::vector<uint8_t>& bytes)
{
    const auto digest = platform::sha256(std::span(bytes).subspan(512));
    std::memcpy(bytes.data() + 48, digest.data(), 32);
}

}  // namespace ovelmere::search::testing
