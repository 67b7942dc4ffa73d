/*
 * Decides where the program keeps its data and where it looks for delivered files and the
 * instrument's library. The pathpolicy functions are pure rules over a Candidate or a list of
 * roots; the helpers in the unnamed namespace gather the live facts (executable folder, media/
 * beside it, writability, XDG_DATA_HOME, home) and pass them in. programFolder returns the folder
 * set by setProgramFolder, else works the default out again on each call.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The installed layout, relative to the folder of the installed executables;
// the build sets them from its install directories.
#ifndef TRAVIK_SHARE_FROM_BIN
#define TRAVIK_SHARE_FROM_BIN "../share/travik"
#endif
#ifndef TRAVIK_DOC_FROM_BIN
#define TRAVIK_DOC_FROM_BIN "../share/doc/travik"
#endif
#ifndef TRAVIK_LIB_FROM_BIN
#define TRAVIK_LIB_FROM_BIN "../lib/travik"
#endif

namespace {

// Empty means no folder was named, and the default applies.
QString g_folder;

QString executableFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString below(const QString &folder, const char *relative)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(relative));
}

QString defaultDataFolder()
{
    pathpolicy::Candidate c;
    c.executableFolder = executableFolder();
    // The folder counts as a portable copy only when media/ lies beside the executable.
    c.deliveredBeside = QFileInfo(c.executableFolder + QStringLiteral("/media")).isDir();
    c.writable = QFileInfo(c.executableFolder).isWritable();
    c.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    c.home = QDir::homePath();
    return pathpolicy::dataFolder(c);
}

} // namespace

namespace pathpolicy {

QString dataFolder(const Candidate &c)
{
    // An installed copy never keeps data beside itself, not even when the
    // folder is writable (root may write into /usr/bin).
    if (c.deliveredBeside && c.writable)
        return c.executableFolder;
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    const QString base = !c.xdgDataHome.isEmpty() && QDir::isAbsolutePath(c.xdgDataHome)
                             ? c.xdgDataHome
                             : c.home + QStringLiteral("/.local/share");
    // With XDG_DATA_HOME unset and home /home/u this gives /home/u/.local/share/travik.
    return QDir::cleanPath(base + QStringLiteral("/travik"));
}

QString firstHolding(const QStringList &roots, const QString &relative)
{
    for (const QString &root : roots) {
        if (QFileInfo::exists(root + QLatin1Char('/') + relative))
            return root;
    }
    // An empty list gives an empty string.
    return roots.value(0);
}

QStringList deliveredRoots(const QString &executableFolder)
{
    // The executable's own folder comes first, so a copy with media/ beside it wins over installed
    // files.
    return {executableFolder, below(executableFolder, TRAVIK_SHARE_FROM_BIN),
            below(executableFolder, TRAVIK_DOC_FROM_BIN)};
}

QStringList libraryRoots(const QString &executableFolder)
{
    return {executableFolder, below(executableFolder, TRAVIK_LIB_FROM_BIN)};
}

} // namespace pathpolicy

QString programFolder()
{
    if (g_folder.isEmpty())
        return defaultDataFolder();
    return g_folder;
}

void setProgramFolder(const QString &folder)
{
    // A relative name is resolved against the current folder at the time of this call; empty text
    // clears the setting.
    g_folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

QString programPath(const QString &relative)
{
    return programFolder() + QLatin1Char('/') + relative;
}

QString deliveredRoot(const QString &relative)
{
    return pathpolicy::firstHolding(pathpolicy::deliveredRoots(executableFolder()), relative);
}

QString deliveredPath(const QString &relative)
{
    return deliveredRoot(relative) + QLatin1Char('/') + relative;
}

QString hidLibraryPath(const QString &fileName)
{
    return pathpolicy::firstHolding(pathpolicy::libraryRoots(executableFolder()), fileName) + QLatin1Char('/') +
           fileName;
}
