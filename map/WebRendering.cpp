/*
 * Chooses software drawing for the web view before the application object exists.
 * g_glIntegrationSet records whether this code set QT_XCB_GL_INTEGRATION itself, so that
 * keepWebRenderingToOurselves removes only that value.
 */
#include "WebRendering.h"

#include <QByteArray>
#include <QQuickWindow>
#include <QtGlobal>

namespace {
bool g_glIntegrationSet = false;
} // namespace

void chooseWebRendering()
{
    // Only the exact value "1" keeps the GPU path.
    if (qgetenv("TRAVIK_MAP_GPU") == "1")
        return;
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // read by the X platform when the application object connects
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        g_glIntegrationSet = true;
    }
}

void keepWebRenderingToOurselves()
{
    if (g_glIntegrationSet)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    g_glIntegrationSet = false;
}
