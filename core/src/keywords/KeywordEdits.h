#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovelmere::core {

// Edits of the keyword tree. Each is a direct operation under the catalogue lock; 0 also
// stands for every failure, which is written as one line to standard error. Hiding never
// deletes: renames and moves copy the rows to the new path as active rows and hide the old
// ones, which stay as history.

// Puts the path (segments from the root, trimmed) on the photos with origin 1. Answers the
// keyword rows inserted or given the bit.
uint64_t assignKeywordForIds(const std::vector<int64_t>& ids, const std::vector<std::string>& segments);

// Hides the node `path` (used as given) and its whole subtree on the photos.
uint64_t removeKeywordForIds(const std::vector<int64_t>& ids, const std::string& path);
// Makes the hidden rows of the node and its subtree on the photos active again.
uint64_t restoreKeywordForIds(const std::vector<int64_t>& ids, const std::string& path);

// Renames the node on every photo; descendants keep their labels. Answers the rows hidden.
uint64_t renameKeyword(const std::vector<std::string>& segments, const std::string& newLabel);

// Moves the node with its subtree under `newParent` (empty: the root), giving the photos
// the new parent levels they lack. Answers the rows hidden.
uint64_t reparentKeyword(const std::vector<std::string>& segments, const std::vector<std::string>& newParent);

}  // namespace ovelmere::core
