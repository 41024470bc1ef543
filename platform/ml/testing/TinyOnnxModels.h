#pragma once

#include <filesystem>
#include <vector>

namespace ovelmere::testing {

// Writes a model with one float input "x" of the given shape and one output "y" = x + `bias`
// (broadcast over the last dimension, whose size must equal bias.size()).
void writeAddBiasModel(const std::filesystem::path& file, const std::vector<int64_t>& shape, const std::vector<float>& bias);

}  // namespace ovelmere::testing
