/*
 * Answers whether backup and restore keep catalogue writers out, and puts up or takes down File
 * Import's waiting notice. The functions keep no state: facts and status line come in with each
 * call.
 */
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"

namespace ovelmere {

bool backupRestoreBlocksWriters(const BackupRestoreWriterFacts& facts)
{
    if (facts.isBackingUp && facts.isBackingUp())
        return true;
    if (facts.isRestoring && facts.isRestoring())
        return true;
    if (!facts.writersBusyCheck)
        return true;
    return facts.writersBusyCheck();
}

void noteFileImportWaitingForSavedScan(bool unfinishedImportsExist, bool fileImportHeldForSavedScan,
                                       bool photoSaveHoldsLaunch, const FileImportStatusLine& status)
{
    if (!fileImportHeldForSavedScan || !unfinishedImportsExist || photoSaveHoldsLaunch)
        return;
    // Any value counts as a shown line, even an empty string.
    if (!status.shownMessage || !status.setTransientNotice || status.shownMessage())
        return;
    status.setTransientNotice(std::string(kFileImportWaitsForSavedScan), false);
}

void clearFileImportWaitingNotice(const FileImportStatusLine& status)
{
    // Compares the text, not the pointer; an absent message equals nothing, so an empty line is
    // left alone.
    if (status.shownMessage && status.setTransientNotice && status.shownMessage() == kFileImportWaitsForSavedScan)
        status.setTransientNotice(std::nullopt, false);
}

}  // namespace ovelmere
