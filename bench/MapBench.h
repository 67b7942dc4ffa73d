#pragma once

#include "LargeBlocks.h"
#include "MapPage.h"
#include "MapStandIn.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"
#include "WebRendering.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

// What a benchmark of the map page needs: an application (headless without a
// display), the local
// stand-in of the maps API, and a program folder holding the page.
struct MapBench {
    MapBench(int &argc, char **argv) : prepared(prepare()), app(argc, argv)
    {
        keepWebRenderingToOurselves();
        numfmt::setDecimalSeparator(',');
        setProgramFolder(dir.path());
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        WriteMapPage();
    }

    // Before the application object exists.
    static bool prepare()
    {
        giveLargeBlocksBack(); // as the program does
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen"); // else a real window on that display
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        MapStandIn::prepareBrowser();
        return true;
    }

    bool prepared;
    QApplication app;
    MapStandIn standIn;
    QTemporaryDir dir;
};
