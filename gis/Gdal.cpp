#include "Gdal.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QStringList>

#include <mutex>

namespace gdal {

void registerDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

void DatasetCloser::operator()(GDALDataset *ds) const
{
    GDALClose(GDALDataset::ToHandle(ds));
}

std::unique_ptr<OGRSpatialReference> spatialReference(int epsg)
{
    auto srs = std::make_unique<OGRSpatialReference>();
    if (srs->importFromEPSG(epsg) != OGRERR_NONE)
        return nullptr;
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

ErrorCapture::ErrorCapture()
{
    CPLPushErrorHandlerEx(
        [](CPLErr errorClass, CPLErrorNum number, const char *message) { handler(int(errorClass), number, message); },
        this);
}

ErrorCapture::~ErrorCapture()
{
    CPLPopErrorHandler();
}

void ErrorCapture::handler(int errorClass, int, const char *message)
{
    // warnings and debug texts are GDAL's business; failures are ours to tell
    if (errorClass < CE_Failure)
        return;
    auto *self = static_cast<ErrorCapture *>(CPLGetErrorHandlerUserData());
    if (!self || !message || !self->m_last.isEmpty())
        return; // the first failure is the cause; what follows is its echo
    // one line; the server's DETAIL and CONTEXT repeat the row, not the reason
    QStringList lines;
    for (const QString &line : QString::fromUtf8(message).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString t = line.simplified();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("DETAIL:")) && !t.startsWith(QLatin1String("CONTEXT:")))
            lines << t;
    }
    self->m_last = lines.join(QLatin1Char(' '));
}

QString withReason(const QString &what, const ErrorCapture &errors)
{
    return errors.lastError().isEmpty() ? what : what + QStringLiteral(": ") + errors.lastError();
}

} // namespace gdal
