/*
 * Creates the copy and export services with this object as their Qt parent, which deletes them
 * with itself, and combines their states into one busy flag.
 */
#include "app/export/ExportServices.h"

#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"

namespace ovelmere {

// Members are initialised in the order of their declaration, so `m_importer` has to stay declared
// before `m_copy`, which receives it.
ExportServices::ExportServices(platform::Preferences& preferences, OperationLogRecorder& recorder, QObject* parent)
    : QObject(parent)
    , m_importer(new CopyCatalogueImporter(preferences, &recorder, this))
    , m_copy(new CopyService({.recorder = &recorder, .importer = m_importer}, this))
    , m_zip(new ZipExportService(&recorder, this))
    , m_resized(new ResizedExportService(&recorder, this))
    , m_copyToDefault(new CopyToDestinationService(preferences, copyToListNotice(), this))
{
    m_copyToDefault->loadDisplayPath();
}

bool ExportServices::isBusy() const
{
    return m_copy->state().isCopying || m_copy->state().isFinishing || m_zip->state().isZipping ||
           m_resized->state().isExporting;
}

}  // namespace ovelmere
