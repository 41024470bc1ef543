#pragma once

#include <QString>
#include <QStringList>

namespace ovelmere {

class LightroomImportCoordinator;

// What the import sheet shows for the coordinator's state at one moment.
struct LightroomImportSheetContent {
    QString title;
    QString stepLabel;               // running phases only
    bool showsEstimatedBar = false;  // while the catalog is counted
    bool estimatedBarComplete = false;
    bool showsProgressBar = false;   // the other running phases
    double progressFraction = 0.0;
    QString countLine;               // "<processed> of <total>" under the progress bar
    QString message;                 // the stopped text or the failure, shown as it stands
    bool messageIsError = false;
    QStringList summaryLines;        // when done, in order
    QStringList summarySymbols;      // the symbol of each summary line, same order
    int smartCollectionLine = -1;    // the line after the divider; -1 when there is none
    QStringList smartCollectionRows;  // "✓ name", then "— name: reason"
    bool showsDone = false;
};

LightroomImportSheetContent lightroomImportSheetContent(const LightroomImportCoordinator& coordinator);

}  // namespace ovelmere
