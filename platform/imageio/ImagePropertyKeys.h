#pragma once

// Keys and values of image property dictionaries, spelled as the image framework spells
// them, so that dictionaries from the metadata worker and from the TIFF header reader
// have one shape.
namespace ovelmere::platform {

inline constexpr char kCGImagePropertyPixelWidth[] = "PixelWidth";
inline constexpr char kCGImagePropertyPixelHeight[] = "PixelHeight";
inline constexpr char kCGImagePropertyColorModel[] = "ColorModel";
inline constexpr char kCGImagePropertyDepth[] = "Depth";

inline constexpr char kCGImagePropertyColorModelRGB[] = "RGB";
inline constexpr char kCGImagePropertyColorModelGray[] = "Gray";
inline constexpr char kCGImagePropertyColorModelCMYK[] = "CMYK";
inline constexpr char kCGImagePropertyColorModelLab[] = "Lab";

inline constexpr char kCGImagePropertyTIFFDictionary[] = "{TIFF}";
inline constexpr char kCGImagePropertyTIFFMake[] = "Make";
inline constexpr char kCGImagePropertyTIFFModel[] = "Model";
inline constexpr char kCGImagePropertyTIFFArtist[] = "Artist";
inline constexpr char kCGImagePropertyTIFFCopyright[] = "Copyright";

inline constexpr char kCGImagePropertyExifDictionary[] = "{Exif}";
inline constexpr char kCGImagePropertyExifLensModel[] = "LensModel";
inline constexpr char kCGImagePropertyExifFocalLength[] = "FocalLength";
inline constexpr char kCGImagePropertyExifFNumber[] = "FNumber";
inline constexpr char kCGImagePropertyExifExposureTime[] = "ExposureTime";
inline constexpr char kCGImagePropertyExifISOSpeedRatings[] = "ISOSpeedRatings";
inline constexpr char kCGImagePropertyExifDateTimeOriginal[] = "DateTimeOriginal";

inline constexpr char kCGImagePropertyGPSDictionary[] = "{GPS}";
inline constexpr char kCGImagePropertyGPSLatitude[] = "Latitude";
inline constexpr char kCGImagePropertyGPSLatitudeRef[] = "LatitudeRef";
inline constexpr char kCGImagePropertyGPSLongitude[] = "Longitude";
inline constexpr char kCGImagePropertyGPSLongitudeRef[] = "LongitudeRef";
inline constexpr char kCGImagePropertyGPSAltitude[] = "Altitude";
inline constexpr char kCGImagePropertyGPSAltitudeRef[] = "AltitudeRef";

inline constexpr char kCGImagePropertyIPTCDictionary[] = "{IPTC}";
inline constexpr char kCGImagePropertyIPTCByline[] = "Byline";
inline constexpr char kCGImagePropertyIPTCCaptionAbstract[] = "Caption/Abstract";

}  // namespace ovelmere::platform
