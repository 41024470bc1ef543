#pragma once

namespace ovelmere::editing {

// How an 8-bit preview's four bytes per pixel lie: R, G, B, A with straight alpha, or B, G, R, A
// with each colour premultiplied by alpha ((code x alpha + 127) / 255), which is the 32-bit
// premultiplied ARGB word of a little-endian machine that a window's backing store draws from
// without converting each pixel.
enum class PreviewLayout { rgba, bgraPremultiplied };

}  // namespace ovelmere::editing
