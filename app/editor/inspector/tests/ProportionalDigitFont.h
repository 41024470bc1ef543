#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

// A font family whose digits take ten different advances, for tests of read-outs that must keep
// their width: the fonts a test machine has often share one advance for every digit already.
namespace ovelmere::testing {

namespace proportionaldigits {

inline void u16(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

inline void u32(QByteArray& out, quint32 value)
{
    u16(out, int(value >> 16));
    u16(out, int(value & 0xffff));
}

inline void shorts(QByteArray& out, std::initializer_list<int> values)
{
    for (int value : values)
        u16(out, value);
}

inline void longs(QByteArray& out, std::initializer_list<quint32> values)
{
    for (quint32 value : values)
        u32(out, value);
}

// A TrueType file of empty glyphs: .notdef, then "0" to "9", each digit 60 units wider than the last.
inline QByteArray fontFile(const QString& family)
{
    constexpr int glyphs = 11;
    std::vector<std::pair<QByteArray, QByteArray>> tables;  // tag and body, in tag order

    QByteArray cmap;  // one Windows Unicode subtable of format 4: U+0030…U+0039 to glyphs 1…10
    shorts(cmap, {0, 1, 3, 1});
    u32(cmap, 12);
    shorts(cmap, {4, 32, 0, 4, 4, 1, 0});
    shorts(cmap, {0x39, 0xffff, 0});        // segment ends, reserved pad
    shorts(cmap, {0x30, 0xffff});           // segment starts
    shorts(cmap, {(1 - 0x30) & 0xffff, 1});  // deltas
    shorts(cmap, {0, 0});                   // range offsets
    tables.emplace_back("cmap", cmap);
    tables.emplace_back("glyf", QByteArray(4, '\0'));

    QByteArray head;
    longs(head, {0x00010000, 0x00010000, 0, 0x5f0f3cf5});
    shorts(head, {0, 1000});
    head.append(QByteArray(16, '\0'));  // created, modified
    shorts(head, {0, 0, 1000, 1000, 0, 8, 2, 0, 0});
    tables.emplace_back("head", head);

    QByteArray hhea;
    u32(hhea, 0x00010000);
    shorts(hhea, {800, (-200) & 0xffff, 0, 1000, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, glyphs});
    tables.emplace_back("hhea", hhea);

    QByteArray hmtx;
    shorts(hmtx, {500, 0});
    for (int digit = 0; digit < 10; ++digit)
        shorts(hmtx, {400 + 60 * digit, 0});
    tables.emplace_back("hmtx", hmtx);

    QByteArray loca;  // every glyph empty
    for (int each = 0; each <= glyphs; ++each)
        u16(loca, 0);
    tables.emplace_back("loca", loca);

    QByteArray maxp;
    u32(maxp, 0x00010000);
    u16(maxp, glyphs);
    maxp.append(QByteArray(26, '\0'));
    tables.emplace_back("maxp", maxp);

    QByteArray name;  // family, subfamily, full and PostScript names, in UTF-16BE
    const QString names[] = {family, QStringLiteral("Regular"), family, QString(family).remove(QLatin1Char(' '))};
    const int ids[] = {1, 2, 4, 6};
    QByteArray strings;
    shorts(name, {0, 4, 6 + 4 * 12});
    for (int index = 0; index < 4; ++index) {
        QByteArray text;
        for (QChar c : names[index])
            u16(text, c.unicode());
        shorts(name, {3, 1, 0x409, ids[index], int(text.size()), int(strings.size())});
        strings.append(text);
    }
    name.append(strings);
    tables.emplace_back("name", name);

    QByteArray post;
    u32(post, 0x00030000);
    post.append(QByteArray(28, '\0'));
    tables.emplace_back("post", post);

    const int count = int(tables.size());
    QByteArray file;
    u32(file, 0x00010000);
    shorts(file, {count, 128, 3, count * 16 - 128});  // 8 ≤ count < 16
    quint32 offset = 12 + 16 * quint32(count);
    QByteArray bodies;
    for (auto& [tag, body] : tables) {
        file.append(tag);
        longs(file, {0, offset, quint32(body.size())});
        body.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
        bodies.append(body);
        offset += quint32(body.size());
    }
    return file + bodies;
}

}  // namespace proportionaldigits

// Installs the font once per process and returns its family; empty if the platform refused it.
inline QString proportionalDigitFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(proportionaldigits::fontFile(QStringLiteral("Uneven Digits")));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

// Whether every digit of a font takes one advance, so a changing number keeps its width.
inline bool digitsShareOneWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    for (char digit = '1'; digit <= '9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0'))))
            return false;
    return true;
}

}  // namespace ovelmere::testing
