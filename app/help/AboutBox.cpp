/*
 * Supplies the version, build identifier and text of the About box. The identifier is read from
 * the running program's own ELF notes in memory and looked up once per run.
 */
#include "app/help/AboutBox.h"

#include <cstring>

#include <elf.h>
#include <link.h>

#include <QMessageBox>

namespace ovelmere::help {

namespace {

// The GNU build identifier of the main program (the first object listed), in hex.
int findBuildIdentifier(struct dl_phdr_info* info, size_t, void* data)
{
    auto* found = static_cast<QString*>(data);
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info->dlpi_phdr[index];
        if (header.p_type != PT_NOTE)
            continue;
        // A segment's address in memory is the object's load address plus its p_vaddr.
        const auto* cursor = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
        const unsigned char* end = cursor + header.p_memsz;
        while (cursor + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            // Copied out so that reading the header does not depend on how cursor is aligned.
            std::memcpy(&note, cursor, sizeof note);
            const unsigned char* name = cursor + sizeof note;
            // Name and description are padded to four bytes, so sizes round up: 5 becomes 8, 4
            // stays 4.
            const unsigned char* description = name + ((note.n_namesz + 3) & ~3u);
            const unsigned char* next = description + ((note.n_descsz + 3) & ~3u);
            if (next > end)
                break;
            // The name length of 4 counts the terminating zero of "GNU".
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz > 0) {
                *found = QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(description), static_cast<qsizetype>(note.n_descsz)).toHex());
                // A non-zero result ends the walk of dl_iterate_phdr.
                return 1;
            }
            cursor = next;
        }
    }
    return 1;  // only the main program counts
}

}  // namespace

QString programVersion()
{
    return QStringLiteral(OVELMERE_VERSION);
}

QString programBuild()
{
    // The static runs the lookup on the first call and keeps its result, "?" included.
    static const QString build = [] {
        QString found;
        dl_iterate_phdr(&findBuildIdentifier, &found);
        return found.isEmpty() ? QStringLiteral("?") : found;
    }();
    return build;
}

QString aboutText()
{
    return QStringLiteral("Ovelmere\nVersion %1\n\nA photo library for everything you have shot.").arg(programVersion());
}

void showAboutBox(QWidget* parent)
{
    QMessageBox::about(parent, QStringLiteral("About Ovelmere"), aboutText());
}

}  // namespace ovelmere::help
