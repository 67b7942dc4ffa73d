#pragma once

#include <QString>

#include <memory>

class GDALDataset;
class OGRSpatialReference;

// What every use of GDAL here shares: its drivers registered once, datasets
// closed by their owner, and GDAL's own error texts caught for our messages
// instead of going to standard error.
namespace gdal {

void registerDrivers();

struct DatasetCloser {
    void operator()(GDALDataset *ds) const;
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// A spatial reference of an EPSG code, longitude (easting) first whatever the
// authority says, as the files and the database store it.
std::unique_ptr<OGRSpatialReference> spatialReference(int epsg);

// Collects GDAL's errors on this thread while it lives (GDAL keeps its error
// handlers per thread), so that a worker thread's push does not see the
// window's.
class ErrorCapture
{
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    // The first failure GDAL reported since the last clear(), on one line;
    // empty for none.
    const QString &lastError() const { return m_last; }
    void clear() { m_last.clear(); }

private:
    static void handler(int errorClass, int number, const char *message);
    QString m_last;
};

// "what: GDAL's reason", or "what" alone when GDAL gave none.
QString withReason(const QString &what, const ErrorCapture &errors);

} // namespace gdal
