/*
 * Fixes the texts that name image properties: size, depth and colour model at the top level, and
 * four nested dictionaries with keys of their own. Writers and readers meet only through these
 * texts, so a changed value must reach both sides together.
 */
#pragma once

// Keys and values of image property dictionaries: the metadata worker and the TIFF header
// reader write them, and the scan reads them, so both dictionaries have one shape.
namespace ovelmere::platform {

inline constexpr char kImagePropertyPixelWidth[] = "PixelWidth";
inline constexpr char kImagePropertyPixelHeight[] = "PixelHeight";
inline constexpr char kImagePropertyColorModel[] = "ColorModel";
// Bits of one sample, not of a whole pixel: an ordinary RGB JPEG stores 8 here, not 24.
inline constexpr char kImagePropertyDepth[] = "Depth";

// These four are values stored under ColorModel, not keys.
inline constexpr char kImagePropertyColorModelRGB[] = "RGB";
inline constexpr char kImagePropertyColorModelGray[] = "Gray";
inline constexpr char kImagePropertyColorModelCMYK[] = "CMYK";
inline constexpr char kImagePropertyColorModelLab[] = "Lab";

// The braces are part of the key and set a nested dictionary apart from plain properties.
inline constexpr char kImagePropertyTIFFDictionary[] = "{TIFF}";
inline constexpr char kImagePropertyTIFFMake[] = "Make";
inline constexpr char kImagePropertyTIFFModel[] = "Model";
inline constexpr char kImagePropertyTIFFArtist[] = "Artist";
inline constexpr char kImagePropertyTIFFCopyright[] = "Copyright";

inline constexpr char kImagePropertyExifDictionary[] = "{Exif}";
inline constexpr char kImagePropertyExifLensModel[] = "LensModel";
inline constexpr char kImagePropertyExifFocalLength[] = "FocalLength";
inline constexpr char kImagePropertyExifFNumber[] = "FNumber";
inline constexpr char kImagePropertyExifExposureTime[] = "ExposureTime";
// Holds an array rather than a number: a sensitivity of 400 is stored as an array with the one
// element 400.
inline constexpr char kImagePropertyExifISOSpeedRatings[] = "ISOSpeedRatings";
// Text in the form YYYY:MM:DD HH:MM:SS, with colons in the date too.
inline constexpr char kImagePropertyExifDateTimeOriginal[] = "DateTimeOriginal";

inline constexpr char kImagePropertyGPSDictionary[] = "{GPS}";
inline constexpr char kImagePropertyGPSLatitude[] = "Latitude";
inline constexpr char kImagePropertyGPSLatitudeRef[] = "LatitudeRef";
inline constexpr char kImagePropertyGPSLongitude[] = "Longitude";
inline constexpr char kImagePropertyGPSLongitudeRef[] = "LongitudeRef";
inline constexpr char kImagePropertyGPSAltitude[] = "Altitude";
inline constexpr char kImagePropertyGPSAltitudeRef[] = "AltitudeRef";

inline constexpr char kImagePropertyIPTCDictionary[] = "{IPTC}";
inline constexpr char kImagePropertyIPTCByline[] = "Byline";
inline constexpr char kImagePropertyIPTCCaptionAbstract[] = "Caption/Abstract";

}  // namespace ovelmere::platform
