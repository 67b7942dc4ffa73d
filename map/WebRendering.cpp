#include "WebRendering.h"

#include <QByteArray>
#include <QtGlobal>

void chooseWebRendering()
{
    if (qgetenv("TRAVIK_MAP_GPU") == "1")
        return;
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}
