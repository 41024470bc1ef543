/*
 * Reads a video file's container through an FFmpeg demuxer and copies what it states into a
 * VideoFacts, leaving a field at its default when the container gives nothing usable. The path
 * overload opens the file and hands its descriptor to the descriptor overload, which does the
 * reading. That one fills the container-wide values first (duration, date, place, identifier),
 * then walks the streams and passes the first video and the first audio stream to their readers.
 * The hasVideoTrack and hasAudioTrack flags double as the loop's memory of what has been taken.
 * FFmpeg's enum values become names through small switch tables, where an unlisted value yields no
 * name.
 */
#include "platform/video/VideoFacts.h"

#include <memory>
#include <mutex>
#include <span>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "platform/files/ContentFile.h"
#include "platform/video/DescriptorInput.h"
#include "platform/video/VideoValueRules.h"

namespace ovelmere::platform {
namespace {

// FFmpeg keeps a tag's characters first byte lowest; the names here read them first
// byte most significant.
uint32_t sampleDescriptionCode(uint32_t codecTag)
{
    // The tag for "avc1" arrives as 0x31637661 and leaves as 0x61766331, which equals
    // fourCc("avc1"), so the result can be compared with the codes in the value rules.
    return ((codecTag & 0xFF) << 24) | (((codecTag >> 8) & 0xFF) << 16) | (((codecTag >> 16) & 0xFF) << 8) |
           (codecTag >> 24);
}

// Unspecified and unlisted primaries both come back empty. SMPTE 170M and 240M share one name, so
// the name cannot be mapped back to a single FFmpeg value.
std::optional<std::string> primariesName(AVColorPrimaries primaries)
{
    switch (primaries) {
    case AVCOL_PRI_BT709: return "bt709";
    case AVCOL_PRI_BT2020: return "bt2020";
    case AVCOL_PRI_SMPTE432: return "smpte432";
    case AVCOL_PRI_SMPTE431: return "smpte431";
    case AVCOL_PRI_BT470BG: return "bt470bg";
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return "smpte170m";
    default: return std::nullopt;
    }
}

// The 10-bit and 12-bit BT.2020 curves share the name "bt2020-10", so it must not be taken as a
// statement of bit depth.
std::optional<std::string> transferName(AVColorTransferCharacteristic transfer)
{
    switch (transfer) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M: return "bt709";
    case AVCOL_TRC_ARIB_STD_B67: return "arib-std-b67";
    case AVCOL_TRC_SMPTE2084: return "smpte2084";
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return "bt2020-10";
    case AVCOL_TRC_SMPTE240M: return "smpte240m";
    case AVCOL_TRC_SMPTE428: return "smpte428";
    case AVCOL_TRC_LINEAR: return "linear";
    case AVCOL_TRC_IEC61966_2_1: return "iec61966-2-1";
    default: return std::nullopt;
    }
}

// BT.470BG is folded into "smpte170m" here, while primariesName keeps it apart as "bt470bg".
std::optional<std::string> matrixName(AVColorSpace matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return "smpte170m";
    case AVCOL_SPC_BT2020_NCL: return "bt2020nc";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    default: return std::nullopt;
    }
}

// Listed codecs are named by codec ID, whatever tag the container used. The PCM variants keep
// FFmpeg's own name, such as "pcm_s16le", which preserves sample format and byte order.
std::string audioCodecName(const AVCodecParameters& codec)
{
    switch (codec.codec_id) {
    case AV_CODEC_ID_AAC: return "aac";
    case AV_CODEC_ID_AC3: return "ac3";
    case AV_CODEC_ID_EAC3: return "eac3";
    case AV_CODEC_ID_ALAC: return "alac";
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
        return avcodec_get_name(codec.codec_id);
    default:
        break;
    }
    // Other codecs take their name from the container's tag. A zero tag gives empty text, since
    // fourCcText skips zero bytes, and so ends as "unknown".
    std::string text = fourCcText(sampleDescriptionCode(codec.codec_tag));
    // The uint8_t cast matters: tolower is undefined for a negative char, and a tag byte of 0x80
    // or more yields such characters.
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text.empty() ? "unknown" : text;
}

std::optional<std::string> tag(const AVDictionary* metadata, const char* key)
{
    // With flags 0 the key must match as a whole but in any letter case. The value is copied out
    // because the entry belongs to the dictionary.
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (!entry || !entry->value)
        return std::nullopt;
    return std::string(entry->value);
}

// The capture date: the QuickTime creation date item, else the movie's creation time.
std::optional<std::string> captureDate(const AVFormatContext& format)
{
    // The order decides the result: the first key whose text fits the layout wins, and one that is
    // present but malformed (a bare "2021") only moves the search on. exifDateText keeps the clock
    // time as written, so the key chosen also decides whose clock is reported.
    for (const char* key : {"com.apple.quicktime.creationdate", "creation_time", "date"}) {
        if (const std::optional<std::string> text = tag(format.metadata, key))
            if (std::optional<std::string> date = exifDateText(*text))
                return date;
    }
    return std::nullopt;
}

void readVideoTrack(const AVStream& stream, VideoFacts& facts)
{
    const AVCodecParameters& codec = *stream.codecpar;
    facts.hasVideoTrack = true;
    // Width and height are set together or not at all, so a caller never sees half a size.
    if (codec.width > 0 && codec.height > 0) {
        facts.naturalWidth = codec.width;
        facts.naturalHeight = codec.height;
    }
    // The average rate is preferred, and the stream's base rate stands in when the average is
    // unknown (0/0). The check on the denominator keeps av_q2d from dividing by zero; 30000/1001
    // gives about 29.97.
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        facts.nominalFrameRate = float(av_q2d(rate));
    if (codec.bit_rate > 0)
        facts.videoDataRate = double(codec.bit_rate);
    size_t size = 0;
    // The display matrix holds nine 32-bit integers, and its first two are 16.16 fixed point, so
    // 65536 means 1.0. A quarter turn stored as 0 and 65536 becomes a = 0, b = 1. Without a full
    // matrix the defaults 1 and 0 remain, which mean no rotation.
    if (const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t)) {
        const auto* entries = reinterpret_cast<const int32_t*>(matrix);
        facts.transformA = entries[0] / 65536.0;
        facts.transformB = entries[1] / 65536.0;
    }
    // Some containers carry no tag. The codec ID then supplies the name, spelled as videoCodecName
    // spells it for H.264 and HEVC; passing it a zero code would give "unknown".
    const uint32_t subtype = codec.codec_tag ? sampleDescriptionCode(codec.codec_tag) : 0;
    if (subtype)
        facts.videoCodec = videoCodecName(subtype);
    else if (codec.codec_id == AV_CODEC_ID_H264)
        facts.videoCodec = "h264";
    else if (codec.codec_id == AV_CODEC_ID_HEVC)
        facts.videoCodec = "hevc";
    else
        facts.videoCodec = avcodec_get_name(codec.codec_id);
    // A configuration record starts with version byte 1, whereas raw start-code extradata starts
    // with a zero byte, so the test keeps the latter from being read as a record. The span only
    // borrows the stream's extradata.
    std::span<const uint8_t> hevcConfiguration;
    if (codec.codec_id == AV_CODEC_ID_HEVC && codec.extradata && codec.extradata_size > 0 && codec.extradata[0] == 1)
        hevcConfiguration = {codec.extradata, size_t(codec.extradata_size)};
    facts.bitDepth = videoBitDepth(subtype, hevcConfiguration);
    facts.colorPrimaries = primariesName(codec.color_primaries);
    facts.colorTransfer = transferName(codec.color_trc);
    facts.colorMatrix = matrixName(codec.color_space);
    // An unspecified range leaves the field empty and is not assumed to be "tv".
    if (codec.color_range == AVCOL_RANGE_JPEG)
        facts.colorRange = "pc";
    else if (codec.color_range == AVCOL_RANGE_MPEG)
        facts.colorRange = "tv";
    // This side data is FFmpeg's parsed struct, not the packed record bytes, so the profile is
    // read as a field instead of through dolbyVisionProfile. The size variable is filled afresh by
    // this call.
    if (const uint8_t* dovi = av_stream_get_side_data(&stream, AV_PKT_DATA_DOVI_CONF, &size);
        dovi && size >= sizeof(AVDOVIDecoderConfigurationRecord))
        facts.dvProfile = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(dovi)->dv_profile;
}

void readAudioTrack(const AVStream& stream, VideoFacts& facts)
{
    const AVCodecParameters& codec = *stream.codecpar;
    facts.hasAudioTrack = true;
    facts.audioCodec = audioCodecName(codec);
    // Channel count and sample rate are stored as read, zero included, while a bit rate of zero
    // means unknown and leaves its field empty.
    facts.audioChannels = codec.ch_layout.nb_channels;
    facts.audioSampleRate = codec.sample_rate;
    if (codec.bit_rate > 0)
        facts.audioDataRate = double(codec.bit_rate);
}

}  // namespace

VideoFactsResult readVideoFacts(const std::filesystem::path& file)
{
    // This object has to stay in scope during the nested call, which reads through its descriptor.
    const ContentFile content = ContentFile::open(file);
    if (!content.ok())
        return {.error = "The file cannot be opened: " + content.failure() + "."};
    return readVideoFacts(content.descriptor(), file.filename().string());
}

VideoFactsResult readVideoFacts(int descriptor, const std::string& name)
{
    // FFmpeg's own diagnostics would go to standard error for every odd file.
    static std::once_flag quiet;
    // The log level is global to the process, so this silences FFmpeg for other users of it as
    // well. call_once lets threads race to the first read.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::string openError;
    const std::unique_ptr<DescriptorInput> input = DescriptorInput::open(descriptor, name, openError);
    if (!input)
        return {.error = openError};
    // The context is borrowed from input and not freed here, so input must outlive its last use.
    AVFormatContext* const format = input->format();
    // This has to run before any stream value is read, because some demuxers learn codec
    // parameters, frame rates and duration only by probing packets.
    if (const int error = avformat_find_stream_info(format, nullptr); error < 0)
        return {.error = ffmpegErrorText(error)};

    VideoFacts facts;
    // FFmpeg counts container duration in microseconds: 2500000 becomes 2.5 seconds.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        facts.durationSeconds = double(format->duration) / AV_TIME_BASE;
    facts.captureDate = captureDate(*format);
    // Set even when no date was found, so a caller can tell "looked and found none" from "not
    // looked".
    facts.captureDateWasRead = true;
    facts.locationText = tag(format->metadata, "com.apple.quicktime.location.ISO6709");
    if (!facts.locationText)
        facts.locationText = tag(format->metadata, "location");
    facts.contentIdentifier = tag(format->metadata, "com.apple.quicktime.content.identifier");

    for (unsigned index = 0; index < format->nb_streams; ++index) {
        const AVStream& stream = *format->streams[index];
        // Cover art appears as a video stream. Skipping it before the type test keeps a picture
        // from being taken as the video track.
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        const AVMediaType type = stream.codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !facts.hasVideoTrack)
            readVideoTrack(stream, facts);
        else if (type == AVMEDIA_TYPE_AUDIO && !facts.hasAudioTrack)
            readAudioTrack(stream, facts);
    }
    return {.facts = std::move(facts)};
}

}  // namespace ovelmere::platform
