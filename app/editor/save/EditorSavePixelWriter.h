#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "EditingCore/Image/FloatImage.h"
#include "app/editor/save/EditorSaveTypes.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// Writes a rendered save in the chosen format at `choice.url`: JPEG and 16-bit TIFF through the
// engine's positive export, linear DNG through DNGWriter, each inside AtomicExportFileWriter's
// install, so the source is checked again, the destination must still be what it was when chosen
// (absent, or the same file), and `beforeInstall` receives the staged file's proof before anything
// is moved into place. Throws the installer's, the encoders' or the hook's error; the destination
// is then as it was. Blocks; any thread.
std::filesystem::path writeSavedPixels(const EditorSaveChoice& choice, platform::RasterImage image, const std::string& source,
                                       const editing::AtomicExportFileWriter::ExistingFileIdentity& sourceIdentity,
                                       bool destinationExistedWhenChosen,
                                       const std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity>&
                                           destinationIdentityWhenChosen,
                                       const editing::AtomicExportFileWriter::BeforeInstall& beforeInstall);
// The same for a JPEG at the rendered image's own size, its 8-bit pixels narrowed from `rendered`
// as the encoder asks for them (the file sRgbBitmapNarrowedTo8's bitmap gives).
std::filesystem::path writeSavedJpeg(const EditorSaveChoice& choice, std::shared_ptr<const editing::FloatImage> rendered,
                                     const std::string& source,
                                     const editing::AtomicExportFileWriter::ExistingFileIdentity& sourceIdentity,
                                     bool destinationExistedWhenChosen,
                                     const std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity>&
                                         destinationIdentityWhenChosen,
                                     const editing::AtomicExportFileWriter::BeforeInstall& beforeInstall);

// The file writeSavedJpeg writes for a width x height render whose 8-bit pixels `rows` makes,
// encoded into memory ahead of the write, before the save is committed. Nothing, with nothing
// asked of `rows`, when it would not be encoded in strips or the format is not a JPEG. Throws the
// positive export's ExportError when the encode failed. Blocks; any thread.
std::optional<std::vector<std::uint8_t>> encodeSavedJpegAhead(const EditorSaveChoice& choice, const std::string& source, int width,
                                                              int height, const platform::PixelAreaSource& rows);
// writeSavedJpeg with that file, written as it stands.
std::filesystem::path writeSavedEncodedJpeg(const EditorSaveChoice& choice, std::shared_ptr<const std::vector<std::uint8_t>> jpeg,
                                            const std::string& source,
                                            const editing::AtomicExportFileWriter::ExistingFileIdentity& sourceIdentity,
                                            bool destinationExistedWhenChosen,
                                            const std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity>&
                                                destinationIdentityWhenChosen,
                                            const editing::AtomicExportFileWriter::BeforeInstall& beforeInstall);

}  // namespace ovelmere
