/*
 * Holds the table of seven export formats, finds a row by its --format name or by a file's
 * extension, and writes a track in one of them. A format with a byte writer goes straight to
 * exportTrackFile. A GDAL format is written by its writer into a hidden temporary folder beside
 * the target. placeFiles then checks and fsyncs every file made there, sets aside whatever each
 * would replace, and renames each into place, putting the old files back if a rename fails.
 */
#include "ExportFormats.h"

#include "GisWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const TrackExportFormat *own(const char *name)
{
    return exportFormatByName(QString::fromLatin1(name));
}

// Built on the first call. own() fetches our writer's row by the same name, so CSV, GPX, KML and
// GeoJSON carry a byte writer and no GDAL writer, and the last three rows carry the reverse. This
// order is the one exportFormats() and the usage list show.
const std::array<ExportFormat, 7> &table()
{
    static const std::array<ExportFormat, 7> formats = {{
        {"csv", "csv", "CSV", false, own("csv"), nullptr},
        {"gpx", "gpx", "GPX 1.1", true, own("gpx"), nullptr},
        {"kml", "kml", "KML 2.2", true, own("kml"), nullptr},
        {"geojson", "geojson", "GeoJSON", true, own("geojson"), nullptr},
        {"gpkg", "gpkg", "GeoPackage", true, nullptr, &writeGeoPackage},
        {"shp", "shp", "ESRI Shapefile", true, nullptr, &writeShapefiles},
        {"dxf", "dxf", "DXF (UTM)", true, nullptr, &writeDxf},
    }};
    return formats;
}

bool fail(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
    return false;
}

QByteArray name8(const QString &path)
{
    return QFile::encodeName(path);
}

// Puts the new file's data on disk before it replaces anything; false when the file cannot be
// opened or fsync fails.
bool syncFile(const QString &path)
{
    const int fd = ::open(name8(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes the renames in the folder durable; a failure here is ignored, since every file is already
// in place by then.
void syncFolder(const QString &path)
{
    const int fd = ::open(name8(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// One file to move from the work folder into place, and what it replaces.
struct Move {
    // backup lies in the work folder; hadTarget says a file stood at `to`, backupIsLink that the
    // backup is a hard link and the original still stands, placed that the new file has been
    // renamed over `to`.
    QString from, to, backup;
    bool hadTarget = false, backupIsLink = false, placed = false;
};

// Puts back what was there before: a file not yet replaced is still there; a
// replaced one comes back from its backup.
void rollBack(std::vector<Move> &moves)
{
    // An unplaced move with a link backup needs no undo: the original never moved, and the link
    // goes with the work folder.
    for (Move &m : moves) {
        if (m.placed) {
            if (m.hadTarget)
                ::rename(name8(m.backup).constData(), name8(m.to).constData());
            else
                ::unlink(name8(m.to).constData());
        } else if (m.hadTarget && !m.backupIsLink) {
            ::rename(name8(m.backup).constData(), name8(m.to).constData());
        }
    }
}

// Moves every file the writer made in `work` into `folder`, `mainFile` last so
// that a reader who opens it finds its companions already in place.
bool placeFiles(const QString &work, const QString &folder, const QString &mainFile, const QString &inputPath,
                QString *errorMessage)
{
    std::vector<Move> moves;
    const QStringList made = QDir(work).entryList(QDir::Files, QDir::Name);
    for (const QString &name : made) {
        if (name == QFileInfo(mainFile).fileName())
            continue;
        moves.push_back({QDir(work).filePath(name), QDir(folder).filePath(name), {}});
    }
    moves.push_back({QDir(work).filePath(QFileInfo(mainFile).fileName()), mainFile, {}});
    // Every check and sync comes before any target is touched, so a refusal or a failed sync
    // returns with nothing moved.
    for (Move &m : moves) {
        if (const QString refusal = exportTargetRefusal(inputPath, m.to); !refusal.isEmpty())
            return fail(errorMessage, refusal);
        const QFileInfo target(m.to);
        if (target.exists() && !target.isFile())
            return fail(errorMessage, QStringLiteral(u"Экспорт не записан: %1 — не обычный файл. Выберите другое имя файла.")
                                          .arg(QDir::toNativeSeparators(m.to)));
        if (!syncFile(m.from))
            return fail(errorMessage, QStringLiteral("Unable to write to %1").arg(m.to));
    }
    // the files there before, kept in the work folder until all new ones are in
    for (Move &m : moves) {
        // The backup's name is ".old." plus the target's name, inside the work folder, which is on
        // the same file system as the target.
        m.backup = QDir(work).filePath(QStringLiteral(".old.") + QFileInfo(m.to).fileName());
        m.hadTarget = QFileInfo(m.to).isFile() || QFileInfo(m.to).isSymLink();
        if (!m.hadTarget)
            continue;
        // A hard link is tried first so that the old file stays at its path until the new one is
        // renamed over it; only when linking fails is the old file moved aside.
        m.backupIsLink = ::link(name8(m.to).constData(), name8(m.backup).constData()) == 0;
        if (!m.backupIsLink && ::rename(name8(m.to).constData(), name8(m.backup).constData()) != 0) {
            rollBack(moves);
            return fail(errorMessage, QStringLiteral("Unable to write to %1").arg(m.to));
        }
    }
    for (Move &m : moves) {
        // rename replaces the target in one step; on the first failure, the files already placed
        // and the set-aside originals are put back.
        if (::rename(name8(m.from).constData(), name8(m.to).constData()) != 0) {
            rollBack(moves);
            return fail(errorMessage, QStringLiteral("Unable to write to %1").arg(m.to));
        }
        m.placed = true;
    }
    syncFolder(folder);
    // a spatial index left from the shapefile replaced would describe other shapes
    for (const Move &m : moves)
        if (m.to.endsWith(QLatin1String(".shp")))
            for (const char *index : {".qix", ".sbn", ".sbx"})
                QFile::remove(m.to.chopped(4) + QLatin1String(index));
    return true;
}

} // namespace

std::span<const ExportFormat> exportFormats()
{
    return table();
}

const ExportFormat *exportFormatNamed(QStringView name)
{
    for (const ExportFormat &f : table())
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const ExportFormat *exportFormatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const ExportFormat &f : table())
        if (suffix.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString exportFormatFilter(const ExportFormat &format)
{
    return QStringLiteral("%1 (*.%2)").arg(QLatin1String(format.caption), QLatin1String(format.extension));
}

QString exportFormatNames(QStringView separator)
{
    QStringList names;
    for (const ExportFormat &f : table())
        names << QLatin1String(f.name);
    return names.join(separator);
}

QString exportMainFile(const ExportFormat &format, const QString &outputPath)
{
    if (format.toStream())
        return outputPath;
    const QFileInfo info(outputPath);
    const QString extension = QLatin1String(format.extension);
    // Example for shp: "out/track.SHP" gives "out/track.shp", "out/track" gives "out/track.shp",
    // and "out/track.v2" keeps its whole name and gives "out/track.v2.shp".
    const QString base = info.suffix().compare(extension, Qt::CaseInsensitive) == 0 ? info.completeBaseName()
                                                                                     : info.fileName();
    return QDir(info.path()).filePath(base + QLatin1Char('.') + extension);
}

bool exportTrack(const LoadedTrack &track, const ExportFormat &format, const QString &outputPath,
                 QString *errorMessage, int *skipped)
{
    const ExportedTrack names = exportedTrack(track.points(), track.path(), track.description());
    // A byte format is written by exportTrackFile alone; the steps below serve only the GDAL
    // formats.
    if (format.bytes)
        return exportTrackFile(names, *format.bytes, track.path(), outputPath, errorMessage, skipped);

    // Every GDAL format leaves out the points without a position, so their count is the skipped
    // one.
    if (skipped)
        *skipped = track.pointsWithoutPosition();
    const QString mainFile = exportMainFile(format, outputPath);
    // before the work: the main file is never the track or a track file
    if (const QString refusal = exportTargetRefusal(track.path(), mainFile); !refusal.isEmpty())
        return fail(errorMessage, refusal);
    const QFileInfo main(mainFile);
    // A hidden folder beside the target: the renames stay on one file system.
    QTemporaryDir work(QDir(main.absolutePath()).filePath(QStringLiteral(".travik-export-XXXXXX")));
    if (!work.isValid())
        return fail(errorMessage, QStringLiteral("Unable to write to %1").arg(mainFile));
    // The writer names its files after the main file's base name, which is how placeFiles picks
    // out the main file among them.
    if (!format.gis(track, names, work.path(), main.completeBaseName(), errorMessage))
        return false;
    return placeFiles(work.path(), main.absolutePath(), main.absoluteFilePath(), track.path(), errorMessage);
}
