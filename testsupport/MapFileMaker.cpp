/*
 * Makes MBTiles files with the GDAL command-line tools: make paints a 512 x 512 raster of 4 x 4
 * colour blocks, georeferences it in Web Mercator over a two-by-two tile square of zoom kZ,
 * converts it with gdal_translate and adds one overview level with gdaladdo. blockLat and blockLng
 * give each block's centre so tests can look up its colour, and setMetadata edits the finished
 * file through SQLite.
 */
#include "MapFileMaker.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <cmath>

#include <sqlite3.h>

namespace mapfilemaker {

namespace {

// Half the width of the EPSG:3857 world in metres; tile edges at zoom kZ fall on multiples of 2 *
// kOrigin / 2^kZ.
constexpr double kOrigin = 20037508.342789244;

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A tool that runs past 60 s, crashes or exits non-zero counts as failed, and its stderr is
    // logged.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

QColor blockColour(int col, int row)
{
    return QColor(40 + col * 60, 40 + row * 60, 200 - (col + row) * 20);
}

double blockLng(double col)
{
    // Each tile holds two blocks across, so block col lies in tile kX + col / 2, and +0.5 takes
    // its middle; col 0 gives 592.25 / 1024 * 360 - 180, about 28.2 degrees.
    return (kX + (col + 0.5) / 2) / double(1 << kZ) * 360.0 - 180.0;
}

double blockLat(double row)
{
    const double y = kY + (row + 0.5) / 2;
    // Inverse Web Mercator: the tile y, as a fraction of 2^kZ, turned back into latitude.
    return 180.0 / M_PI * std::atan(std::sinh(M_PI - 2.0 * M_PI * y / double(1 << kZ)));
}

QString make(const QString &folder, const QString &format)
{
    QImage raster(512, 512, QImage::Format_RGB32);
    QPainter painter(&raster);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            painter.fillRect(c * 128, r * 128, 128, 128, blockColour(c, r));
    painter.end();
    const QString png = folder + QStringLiteral("/raster.png");
    raster.save(png);
    const double side = 2 * kOrigin / (1 << kZ);
    const QString out = folder + QStringLiteral("/map-%1.mbtiles").arg(format);
    const QStringList georef{QStringLiteral("-a_srs"),
                             QStringLiteral("EPSG:3857"),
                             QStringLiteral("-a_ullr"),
                             QString::number(-kOrigin + kX * side, 'f', 6),
                             QString::number(kOrigin - kY * side, 'f', 6),
                             QString::number(-kOrigin + (kX + 2) * side, 'f', 6),
                             QString::number(kOrigin - (kY + 2) * side, 'f', 6)};
    if (!run(QStringLiteral("gdal_translate"), QStringList{QStringLiteral("-q"), QStringLiteral("-of"),
                                                          QStringLiteral("MBTILES"), QStringLiteral("-co"),
                                                          QStringLiteral("TILE_FORMAT=") + format}
                                                   << georef << png << out) ||
        !run(QStringLiteral("gdaladdo"), {QStringLiteral("-q"), out, QStringLiteral("2")}))
        return {};
    return out;
}

bool setMetadata(const QString &file, const char *name, const char *value)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK;
    sqlite3_stmt *s = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO metadata(name, value) VALUES (?1, ?2)", -1, &s, nullptr) ==
                   SQLITE_OK;
    if (ok) {
        sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, value, -1, SQLITE_STATIC);
        ok = sqlite3_step(s) == SQLITE_DONE;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ok;
}

} // namespace mapfilemaker
