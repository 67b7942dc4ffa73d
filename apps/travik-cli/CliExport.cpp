#include "CliExport.h"

#include "AtomicFile.h"
#include "ExportFormats.h"
#include "FileRead.h"
#include "TrackFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void printError(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

// The bytes the command line held for an argument that Qt decoded as
// `decoded`, when encoding it again does not give them back: a name that is
// not UTF-8, which no QString can name.
std::optional<QByteArray> undecodableArgument(const QString &decoded)
{
    const QByteArray again = QFile::encodeName(decoded);
    QByteArray cmdline;
    if (readRegularFile(QStringLiteral("/proc/self/cmdline"), qint64(16) << 20, &cmdline) != FileReadStatus::Ok)
        return std::nullopt;
    for (const QByteArray &arg : cmdline.split('\0'))
        if (arg != again && QFile::decodeName(arg) == decoded)
            return arg;
    return std::nullopt;
}

// A file opened by the bytes of its name, read through its descriptor.
class OpenedByBytes
{
public:
    ~OpenedByBytes()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The path that reads it, or nothing with errno set.
    std::optional<QString> open(const QByteArray &name)
    {
        // O_NONBLOCK: a FIFO is not waited on; only a regular file is read.
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            return std::nullopt;
        return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

int runExport(const QStringList &args)
{
    QString trackPath, outPath, formatName;
    bool formatGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-o") && i + 1 < args.size()) {
            outPath = args[++i];
        } else if (args[i] == QLatin1String("--format") && i + 1 < args.size()) {
            formatName = args[++i];
            formatGiven = true;
        } else if (args[i].startsWith(QLatin1String("--format="))) {
            formatName = args[i].mid(9);
            formatGiven = true;
        } else if (trackPath.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
            trackPath = args[i];
        } else {
            return 2;
        }
    }
    if (trackPath.isEmpty())
        return 2;
    // --format, else the extension of FILE, else CSV
    const ExportFormat *format = &exportFormats().front();
    if (formatGiven) {
        format = exportFormatNamed(formatName);
        if (!format) {
            printError(QStringLiteral(u"Неизвестный формат: %1 (%2)").arg(formatName, exportFormatNames(u", ")));
            return 2;
        }
    } else if (const ExportFormat *byExtension = exportFormatForPath(outPath)) {
        format = byExtension;
    }
    // GDAL's formats are files (a shapefile several), never a stream
    if (outPath.isEmpty() && !format->toStream()) {
        printError(QStringLiteral(u"Формат %1 записывается только в файл: -o FILE").arg(QLatin1String(format->name)));
        return 2;
    }

    if (!outPath.isEmpty() && undecodableArgument(outPath)) {
        printError(QStringLiteral(u"Экспорт не записан: имя файла %1 не в кодировке UTF-8. Выберите другое имя файла.")
                       .arg(outPath));
        return 1;
    }
    // What is wrong with the name is said before anything is read: not
    // found, or not a file at all.
    OpenedByBytes opened;
    QString readPath = trackPath;
    if (const auto raw = undecodableArgument(trackPath)) {
        const auto path = opened.open(*raw);
        if (!path) {
            printError(errno == ENOENT || errno == ENOTDIR ? trackNotFoundMessage(trackPath)
                                                           : QStringLiteral(u"Не удалось прочитать файл трассы: %1").arg(trackPath));
            return 1;
        }
        readPath = *path;
    }
    struct stat st;
    const int statError = ::stat(QFile::encodeName(readPath).constData(), &st) == 0 ? 0 : errno;
    if (statError == ENOENT || statError == ENOTDIR) {
        printError(trackNotFoundMessage(trackPath));
        return 1;
    }
    if (statError == 0 && !S_ISREG(st.st_mode)) {
        printError(notATrackFileMessage(trackPath));
        return 1;
    }
    // anything else the reader tells (no access, too large)

    TrackFileReader reader(readPath);
    if (const QString problem = reader.problem(trackPath); !problem.isEmpty()) {
        printError(problem);
        return 1;
    }
    const int n = reader.pointCount();
    if (n == 0) {
        printError(QStringLiteral(u"Файл трассы пустой!!!"));
        return 1;
    }
    if (!outPath.isEmpty()) {
        // before the work: never over the input, never over a track file
        const QString refusal = exportTargetRefusal(readPath, exportMainFile(*format, outPath));
        if (!refusal.isEmpty()) {
            printError(refusal);
            return 1;
        }
    }
    const bool truncated = reader.truncated();
    const int dots = reader.dotsCount();
    if (truncated)
        printError(QStringLiteral(u"В файле %1 точек, загружены первые %2").arg(dots - 1).arg(MaxTrackPoints));
    // the file as it was opened: the refusals compare the output with it
    const LoadedTrack loaded(reader.takePoints(), readPath, reader.description());
    const int skipped = format->geometry ? loaded.pointsWithoutPosition() : 0;
    if (outPath.isEmpty()) {
        const QByteArray bytes =
            format->bytes->write(exportedTrack(loaded.points(), loaded.path(), loaded.description()));
        const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
            printError(QStringLiteral("Unable to write to standard output"));
            return 1;
        }
    } else {
        QString error;
        if (!exportTrack(loaded, *format, outPath, &error)) {
            printError(error);
            return 1;
        }
    }
    if (skipped > 0)
        printError(pointsWithoutPositionMessage(skipped));
    return 0;
}
