#pragma once

namespace ovelmere::platform {

// Registers with libheif, ahead of its own libde265 decoder, a libde265 decoder that runs up to
// `hevcDecodeThreads()` workers, one for every quarter megabyte of coded picture, where
// libheif's own runs one: a picture coded in wavefront rows or tiles decodes on several cores,
// to the same pixels and colour description. Sets libheif up first (never undone). Once per process; any
// thread may call. False when libheif refused the decoder (its own then decodes).
bool registerThreadedHevcDecoder();

// Most workers of one HEVC picture's decode: half the processors, from 1 to 8.
int hevcDecodeThreads();

// The id libheif lists the decoder under.
inline constexpr const char* kThreadedHevcDecoderId = "ovelmere-libde265-threads";

}  // namespace ovelmere::platform
