#pragma once

// Preference keys shared by the source files of BrowseView.
namespace ovelmere::browseview {

const char* const kShowThumbnailsKey = "browseShowThumbnails";
const char* const kHideDuplicatesKey = "browseHideDuplicates";
const char* const kRawPairsKey = "showRawJpegPairsAsOne";
const char* const kCollapseSimilarKey = "browseCollapseSimilarPhotos";

}  // namespace ovelmere::browseview
