#include "WebRendering.h"

#include <QByteArray>
#include <QtGlobal>

void chooseWebRendering()
{
    if (qgetenv("TRAVIK_MAP_GPU") == "1" || qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    qputenv("QT_QUICK_BACKEND", "software");
}
