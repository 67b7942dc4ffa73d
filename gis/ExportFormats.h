#pragma once

#include "LoadedTrack.h"
#include "TrackExport.h"

#include <QString>
#include <QStringView>

#include <span>

// Every export format the window and the command line offer: the ones our own
// code writes as the bytes of one file (track/TrackExport.h) and the ones GDAL
// writes, which may be several files (a shapefile is five, and its line five
// more).
struct ExportFormat {
    using GisWriter = bool (*)(const LoadedTrack &, const ExportedTrack &, const QString &folder,
                               const QString &baseName, QString *errorMessage);
    const char *name;      // as given to --format
    const char *extension; // of the file named for it, without the dot
    const char *caption;   // the save dialog's filter caption
    bool geometry;         // leaves out the points without a position
    const TrackExportFormat *bytes; // our own writer; null for GDAL's
    GisWriter gis;                  // GDAL's writer; null for ours

    // Can be written to standard output.
    bool toStream() const { return bytes != nullptr; }
};

// CSV first (the default), then GPX, KML, GeoJSON, GeoPackage, Shapefile, DXF.
std::span<const ExportFormat> exportFormats();
// The row of a --format name (case-insensitive); nullptr for none.
const ExportFormat *exportFormatNamed(QStringView name);
// The row whose extension the file name ends with (case-insensitive); nullptr for none.
const ExportFormat *exportFormatForPath(const QString &path);
// "GeoPackage (*.gpkg)"
QString exportFormatFilter(const ExportFormat &format);
// "csv|gpx|…", as the usage shows them.
QString exportFormatNames(QStringView separator);

// The file an export to `outputPath` writes first: the path itself for our
// own formats; for GDAL's, the path with the format's extension added when it
// has another (GDAL names the files of a shapefile by it).
QString exportMainFile(const ExportFormat &format, const QString &outputPath);

// Writes the track in the format. GDAL's formats are written into a fresh
// folder beside the target and each file is then renamed into place, so that
// a failure leaves neither a partial file nor a temporary one and the files
// that were there before stay whole. Every file written is checked against
// exportTargetRefusal() (never over the track or any track file) before any
// is moved. skipped (if given) receives the points left out.
bool exportTrack(const LoadedTrack &track, const ExportFormat &format, const QString &outputPath,
                 QString *errorMessage, int *skipped = nullptr);
