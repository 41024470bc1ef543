/*
 * Turns an image file into the float array the model reads, in three steps chained by
 * prepareModelInput: decode to packed 8-bit RGB, resize each colour plane, then map bytes to
 * floats between -1 and 1. The resize is separable, with one fixed-point weight table for each
 * axis and one shared pass routine that runs across the rows first and down the columns second.
 * Each pass writes bytes again, so swapping the passes or merging them would change the output
 * values. Apart from a constant lookup table, nothing outlives a call.
 */
#include "app/search/SearchModelInput.h"

#include <algorithm>
#include <cmath>

#include "platform/imageio/ImageSource.h"

namespace ovelmere::search {

namespace {

// A weight of 0.5 is stored as 2097152. The products are summed in 64 bits, so a long run of taps
// cannot overflow.
constexpr int kFixedBits = 22;
constexpr double kFixedOne = 4194304.0;  // 2^22
// Added before the shift so that the result rounds to nearest: two weights of 0.5 on samples 10
// and 21 make 15.5, which comes out as 16.
constexpr int64_t kFixedHalf = int64_t{1} << (kFixedBits - 1);

// One separable pass over `lines` lines of `inLength` samples each (stride `inStride` between
// samples, `inLineStride` between lines), writing `weights.ranges.size()` samples per line.
void resamplePass(const uint8_t* in, int64_t inStride, int64_t inLineStride, int64_t lines, const ResampleWeights& weights,
                  uint8_t* out, int64_t outStride, int64_t outLineStride)
{
    // Strides count bytes, so the same loop serves rows and columns; only the caller's stride
    // arguments differ.
    const int64_t outLength = int64_t(weights.ranges.size());
    for (int64_t line = 0; line < lines; ++line) {
        const uint8_t* source = in + line * inLineStride;
        uint8_t* target = out + line * outLineStride;
        for (int64_t i = 0; i < outLength; ++i) {
            const auto [first, count] = weights.ranges[size_t(i)];
            const int32_t* w = weights.weights.data() + i * weights.taps;
            // Exact in integers: the shift is the floor of the sum over 2^22, negative sums included.
            int64_t sum = kFixedHalf;
            for (int64_t j = 0; j < count; ++j)
                sum += int64_t(w[j]) * int64_t(source[(first + j) * inStride]);
            // The clamp must come before the cast, because uint8_t would wrap 256 to 0.
            target[i * outStride] = uint8_t(std::clamp<int64_t>(sum >> kFixedBits, 0, 255));
        }
    }
}

const std::array<float, 256>& normalisationTable()
{
    // A function-local static is built once, on first use, and C++ makes that safe when several
    // threads arrive together. Byte 0 maps to -1 and byte 255 to 1.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> entries{};
        for (int v = 0; v < 256; ++v)
            entries[size_t(v)] = (float(v) / 255.0f - 0.5f) * 2.0f;
        return entries;
    }();
    return table;
}

}  // namespace

std::optional<RGB8Image> decodeRGB8(const std::filesystem::path& file)
{
    // Deeper samples are read at their own depth so that each gives its most significant byte,
    // not a rounded one. Stored values: no turning, no colour conversion from an embedded
    // profile; alpha is dropped, not composited.
    const platform::ImageInfoResult info = platform::readImageInfo(file);
    if (!info.info)
        return std::nullopt;
    // Anything above 8 bits is decoded as 16-bit samples; the rest is decoded as bytes.
    const bool deep = info.info->bitsPerSample > 8;
    const platform::DecodeResult decoded = platform::decodeImage(
        file, platform::DecodeOptions{.applyOrientation = false,
                                      .pixelType = deep ? platform::PixelType::uint16 : platform::PixelType::uint8,
                                      .keepEmbeddedProfile = true});
    if (!decoded.image || decoded.image->empty())
        return std::nullopt;
    const platform::RasterImage& raster = *decoded.image;
    RGB8Image image{.width = raster.width, .height = raster.height};
    image.bytes.resize(size_t(raster.width) * size_t(raster.height) * 3);
    uint8_t* out = image.bytes.data();
    for (int y = 0; y < raster.height; ++y) {
        // Tests the type the raster really has, not the one requested, so the pointer type below
        // matches the data.
        if (raster.pixelType == platform::PixelType::uint16) {
            // The row pointer is fetched anew for each y, so the loop does not assume that rows
            // follow each other without padding.
            const uint16_t* pixel = raster.pixel<uint16_t>(0, y);
            // A pixel is four samples wide and the fourth is skipped. Keeping the high byte turns
            // 0x12FF into 0x12.
            for (int x = 0; x < raster.width; ++x, pixel += 4)
                for (int c = 0; c < 3; ++c)
                    *out++ = uint8_t(pixel[c] >> 8);
        } else {
            const uint8_t* pixel = raster.pixel<uint8_t>(0, y);
            for (int x = 0; x < raster.width; ++x, pixel += 4)
                for (int c = 0; c < 3; ++c)
                    *out++ = pixel[c];
        }
    }
    return image;
}

// For 4 samples reduced to 2, scale and support are 2 and taps is 5. Output 0 has its centre at 1,
// reads sources 0 to 2 with tent heights 0.75, 0.75 and 0.25, and stores them divided by their sum
// of 1.75.
ResampleWeights resampleWeights(int64_t sourceLength, int64_t destinationLength)
{
    ResampleWeights result;
    // The detour through float rounds lengths above 2^24, which affects the scale; shorter lengths
    // pass unchanged.
    const double scale = double(float(sourceLength)) / double(destinationLength);
    // When shrinking, the tent widens with the scale so that no source sample is skipped. When
    // enlarging it stays at 1, which gives plain linear interpolation.
    const double support = std::max(scale, 1.0);
    result.taps = 2 * int64_t(std::ceil(support)) + 1;
    result.ranges.reserve(size_t(destinationLength));
    result.weights.assign(size_t(destinationLength * result.taps), 0);
    std::vector<double> slot(size_t(result.taps));
    for (int64_t i = 0; i < destinationLength; ++i) {
        const double centre = scale * (double(i) + 0.5);
        // Adding 0.5 and truncating rounds to the nearest index; the bounds then cut off whatever
        // falls outside the source.
        const int64_t first = std::max<int64_t>(int64_t(centre - support + 0.5), 0);
        const int64_t end = std::min<int64_t>(int64_t(centre + support + 0.5), sourceLength);
        const int64_t count = std::clamp<int64_t>(end - first, 0, result.taps);
        double sum = 0;
        for (int64_t j = 0; j < count; ++j) {
            // Distance between the middle of the source sample and the output centre, measured in
            // supports; at 1 or more the tent is zero.
            const double x = std::abs(double(first + j) - centre + 0.5) / support;
            slot[size_t(j)] = x < 1 ? 1 - x : 0;
            sum += slot[size_t(j)];
        }
        result.ranges.emplace_back(first, count);
        for (int64_t j = 0; j < count; ++j) {
            // Dividing by the sum keeps brightness even at the borders, where part of the tent is
            // cut off. A zero sum leaves zero weights instead of dividing by zero.
            const double weight = sum != 0 ? slot[size_t(j)] / sum : slot[size_t(j)];
            result.weights[size_t(i * result.taps + j)] = int32_t(std::round(weight * kFixedOne));
        }
    }
    return result;
}

RGB8Planes squashResize(const RGB8Image& image, int64_t width, int64_t height)
{
    const int64_t sourceWidth = image.width;
    const int64_t sourceHeight = image.height;
    const ResampleWeights across = resampleWeights(sourceWidth, width);
    const ResampleWeights down = resampleWeights(sourceHeight, height);
    // Only the rows that some output row reads enter the horizontal pass.
    int64_t bandFirst = 0;
    int64_t bandEnd = sourceHeight;
    if (height != sourceHeight && !down.ranges.empty()) {
        // Both ends of the ranges rise with the output row, so the first and last range bound the
        // whole band.
        bandFirst = down.ranges.front().first;
        bandEnd = std::max(bandFirst, down.ranges.back().first + down.ranges.back().second);
    }
    const int64_t bandHeight = bandEnd - bandFirst;

    RGB8Planes planes;
    std::vector<uint8_t> plane(size_t(sourceWidth * bandHeight));
    std::vector<uint8_t> across8;
    for (int c = 0; c < 3; ++c) {
        // Starting at byte c of the band and stepping by 3 picks out one channel.
        const uint8_t* packed = image.bytes.data() + bandFirst * sourceWidth * 3 + c;
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = packed[i * 3];
        const std::vector<uint8_t>* rows = &plane;
        // At equal length the tent gives weight 1 to the sample itself and 0 to its neighbours, so
        // skipping the pass changes nothing but the time taken.
        if (width != sourceWidth) {
            across8.assign(size_t(width * bandHeight), 0);
            resamplePass(plane.data(), 1, sourceWidth, bandHeight, across, across8.data(), 1, width);
            rows = &across8;
        }
        if (height != sourceHeight) {
            std::vector<uint8_t> result(size_t(width * height));
            // Columns are the lines here; source row indices count from the start of the band.
            ResampleWeights bandWeights = down;
            // The horizontal result starts at row bandFirst, not at row 0. The shift is made on a
            // copy because the next channel needs the original ranges.
            for (auto& range : bandWeights.ranges)
                range.first -= bandFirst;
            // Neighbouring samples of a column lie `width` bytes apart and neighbouring columns 1
            // byte apart, hence the swapped strides.
            resamplePass(rows->data(), width, 1, width, bandWeights, result.data(), width, 1);
            planes[size_t(c)] = std::move(result);
        } else {
            // Copied, not moved, since the buffer behind `rows` is used again for the next
            // channel.
            planes[size_t(c)] = *rows;
        }
    }
    return planes;
}

// Each plane must hold at least width × height bytes. At 256 × 256 the second plane starts at
// float 65536 and the third at 131072.
std::vector<float> modelInputPlanes(const RGB8Planes& planes, int64_t width, int64_t height)
{
    const auto& table = normalisationTable();
    const size_t planeSize = size_t(width * height);
    std::vector<float> input(planeSize * 3);
    for (size_t c = 0; c < 3; ++c) {
        const uint8_t* source = planes[c].data();
        float* target = input.data() + c * planeSize;
        for (size_t i = 0; i < planeSize; ++i)
            target[i] = table[source[i]];
    }
    return input;
}

std::optional<std::vector<float>> prepareModelInput(const std::filesystem::path& file)
{
    std::optional<RGB8Image> image = decodeRGB8(file);
    if (!image)
        return std::nullopt;
    RGB8Planes planes = squashResize(*image, kModelInputSide, kModelInputSide);
    image.reset();  // the pixels go before the planes are widened to floats
    return modelInputPlanes(planes, kModelInputSide, kModelInputSide);
}

}  // namespace ovelmere::search
