#pragma once

#include "LoadedTrack.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <span>

// A track as it is handed on: the loaded points and what names it.
struct ExportedTrack {
    std::span<const TrackPoint> points;
    QString name;        // the description, or the track file's name without a description
    QString description; // Info of the track file; empty when it has none
};

// The description and name of a track read from `trackPath` whose Info reads
// `info` (the default caption "Описание файла" counts as no description).
ExportedTrack exportedTrack(std::span<const TrackPoint> points, const QString &trackPath, const QString &info);

int pointsWithoutPosition(std::span<const TrackPoint> points);

// The writers. CSV keeps every point and is the bytes of trackCsv(); GPX 1.1,
// KML 2.2 and GeoJSON (RFC 7946) leave out the points without a position.
// All are UTF-8 and deterministic: the same track gives the same bytes.
QByteArray exportCsv(const ExportedTrack &track);
QByteArray exportGpx(const ExportedTrack &track);
QByteArray exportKml(const ExportedTrack &track);
QByteArray exportGeoJson(const ExportedTrack &track);

struct TrackExportFormat {
    const char *name;      // as given to --format
    const char *extension; // without the dot
    const char *caption;   // the save dialog's filter caption
    bool geometry;         // leaves out the points without a position
    QByteArray (*write)(const ExportedTrack &);
};

// One row per format; CSV first (the default).
inline constexpr std::array<TrackExportFormat, 4> kTrackExportFormats = {{
    {"csv", "csv", "CSV", false, &exportCsv},
    {"gpx", "gpx", "GPX 1.1", true, &exportGpx},
    {"kml", "kml", "KML 2.2", true, &exportKml},
    {"geojson", "geojson", "GeoJSON", true, &exportGeoJson},
}};

// The row of a --format name (case-insensitive); nullptr for none.
const TrackExportFormat *exportFormatByName(QStringView name);
// The row whose extension the file name ends with (case-insensitive); nullptr for none.
const TrackExportFormat *exportFormatOfPath(const QString &path);
// "GPX 1.1 (*.gpx)", the save dialog's filter of a row.
QString exportFilter(const TrackExportFormat &format);

// Why an export of the track file `inputPath` must not be written to
// `outputPath`; empty when it may. Refused: the input itself (the same file
// after links: device and inode), a .trs name, and an existing file that
// starts like a track file ("[Main]").
QString exportTargetRefusal(const QString &inputPath, const QString &outputPath);

// "Точек без координат ... : n", the note of the points a geometry format left out.
QString pointsWithoutPositionMessage(int count);

// Checks the target, writes the format atomically; on failure errorMessage
// tells why. skipped (if given) receives the points left out.
bool exportTrackFile(const ExportedTrack &track, const TrackExportFormat &format, const QString &inputPath,
                     const QString &outputPath, QString *errorMessage, int *skipped = nullptr);
