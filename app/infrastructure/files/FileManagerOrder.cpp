/*
 * Compares two names in one pass with an index into each, taking digit runs as whole numbers and
 * other characters case-folded. The first difference decides; the remaining lengths and then the
 * plain order settle the rest.
 */
#include "app/infrastructure/files/FileManagerOrder.h"

namespace ovelmere {

bool fileManagerOrderLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Numbers compare by value: without leading zeros, the longer is larger.
            QStringView numberA = QStringView(a).mid(i, endA - i);
            QStringView numberB = QStringView(b).mid(j, endB - j);
            // One digit is kept, so "000" becomes "0". The runs stay text, so a long number cannot
            // overflow.
            while (numberA.size() > 1 && numberA.front() == u'0')
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == u'0')
                numberB = numberB.mid(1);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            // At equal length, comparing character by character gives the numeric order.
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            // Equal numbers can differ in length, as "007" and "7" do, so each index moves by its
            // own run.
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left sorts first: "Photos" before
    // "Photos 2".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

}  // namespace ovelmere
