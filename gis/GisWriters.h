#pragma once

#include "LoadedTrack.h"
#include "TrackExport.h"

#include <QString>

#include <array>
#include <optional>

// The track in the formats GIS and CAD programs keep their networks in,
// written through GDAL. Points without a position are left out, as in the
// other geometry formats; a point keeps its number in the track (from 1).
//
// Each writer puts its files, named after baseName, into `folder` (a fresh
// folder of its own, see ExportFormats.h) and returns false with the reason
// in errorMessage.

// GeoPackage, WGS84 (EPSG:4326): layer "points" (point, chainage_m, time as a
// date-time, every field of the point, frequency) and layer "line" (name,
// description, date, length_m and the line through the positions).
bool writeGeoPackage(const LoadedTrack &track, const ExportedTrack &names, const QString &folder,
                     const QString &baseName, QString *errorMessage);

// ESRI Shapefile, WGS84, UTF-8 (.shp .shx .dbf .prj .cpg): the points in
// <baseName>.shp with the GeoPackage's fields, time as ISO text, and the line
// in <baseName>_line.shp.
bool writeShapefiles(const LoadedTrack &track, const ExportedTrack &names, const QString &folder,
                     const QString &baseName, QString *errorMessage);

// DXF in metres, in the WGS84 / UTM zone of the track's centre: the line as a
// polyline on layer TRACK, each point on layer POINTS, its depth as a text on
// layer DEPTH. The file starts with a comment naming the zone and its EPSG code.
bool writeDxf(const LoadedTrack &track, const ExportedTrack &names, const QString &folder, const QString &baseName,
              QString *errorMessage);

// A dBASE field name holds 10 characters. The names longer than that, and
// only they, are shortened, by this one table (also in the README).
struct ShortFieldName {
    const char *name;
    const char *shapefile;
};
inline constexpr std::array<ShortFieldName, 4> kShapefileFieldNames = {{
    {"fr_sel_flag", "fr_sel_flg"},
    {"fr_prom_flag", "fr_prm_flg"},
    {"setting_flag", "settng_flg"},
    {"description", "descriptn"},
}};
// The name a field has in a shapefile.
const char *shapefileFieldName(const char *name);

// A zone of the Universal Transverse Mercator on WGS84.
struct UtmZone {
    int zone = 0; // 1 … 60
    bool north = true;
    int epsg() const { return (north ? 32600 : 32700) + zone; }
    QString name() const; // "WGS 84 / UTM zone 35N"
};
// The zone of a position: six degrees of longitude each, from 180° W; north of
// the equator or south. (The Norwegian and Svalbard exceptions of the grid are
// not made: a drawing's zone only has to be one the reader can name.)
UtmZone utmZoneAt(double lat, double lng);
// The zone of the centre of the track's positions; none without a position.
std::optional<UtmZone> utmZoneOf(const LoadedTrack &track);
