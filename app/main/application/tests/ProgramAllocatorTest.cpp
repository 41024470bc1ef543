#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// The program's malloc is the thread-caching allocator's: the dynamic loader, asked only to list
// what it loads, finds that library before the C library, whose malloc it then stands in for.
TEST(ProgramAllocator, TheProgramLoadsTheThreadCachingAllocatorBeforeTheCLibrary)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVELMERE_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray loaded = program.readAllStandardOutput();
    const qsizetype allocator = loaded.indexOf("libtcmalloc_minimal.so");
    const qsizetype cLibrary = loaded.indexOf("libc.so.6");
    ASSERT_GE(allocator, 0) << loaded.toStdString();
    ASSERT_GE(cLibrary, 0) << loaded.toStdString();
    EXPECT_LT(allocator, cLibrary) << loaded.toStdString();
}
