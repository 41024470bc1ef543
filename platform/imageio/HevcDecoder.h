#pragma once

namespace ovelmere::platform {

// Registers with libheif, ahead of its own libde265 decoder, FFmpeg's HEVC decoder with up to
// `hevcDecodeThreads()` workers, one for every quarter megabyte of coded picture, where
// libheif's own runs one worker: a picture coded in wavefront rows or slices decodes on several
// cores, to the same pixels and colour description, for about two thirds of the processor
// time. Sets libheif up first (never undone) and quiets FFmpeg's log. Once per process; any
// thread may call. False when libheif refused the decoder (its own then decodes).
bool registerThreadedHevcDecoder();

// Most workers of one HEVC picture's decode: half the processors, from 1 to 8.
int hevcDecodeThreads();

// The id libheif lists the decoder under.
inline constexpr const char* kThreadedHevcDecoderId = "ovelmere-hevc-threads";

}  // namespace ovelmere::platform
