#pragma once

#include <QString>
#include <QStringView>

namespace ovelmere::help {

// Help trims only the tab and the Unicode space separators: line breaks are not white space here.
bool isHelpWhitespace(QChar c);
QString trimHelpWhitespace(QStringView text);

// The file name of a path or reference: the text after the last "/".
QString lastPathComponent(const QString& path);

}  // namespace ovelmere::help
