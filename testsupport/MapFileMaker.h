#pragma once

#include <QColor>
#include <QString>

// An MBTiles file made by GDAL, as a user would make one: a raster of
// 512 x 512 pixels in 4 x 4 blocks of one colour each, laid exactly over the
// tiles kX..kX+1 x kY..kY+1 of zoom kZ (gdal_translate), and the zoom above
// from gdaladdo. format: "PNG" or "JPEG". Empty when GDAL failed.
namespace mapfilemaker {

constexpr int kZ = 10, kX = 592, kY = 332;
QColor blockColour(int col, int row);
QString make(const QString &folder, const QString &format);
// Sets a value of the file's metadata table (the program itself never writes there).
bool setMetadata(const QString &file, const char *name, const char *value);
// A point in the middle of block (col, row), in degrees.
double blockLat(double row);
double blockLng(double col);

} // namespace mapfilemaker
