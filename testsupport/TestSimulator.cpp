/*
 * Loads the instrument simulator library from the build folder, with its scenario set to one that
 * has no instrument attached.
 */
#include "TestSimulator.h"

#include <QString>

std::unique_ptr<HidLibrary> loadSimulator()
{
    qputenv("TRAVIK_SIM_SCENARIO", TRAVIK_STANDINS "/sim-detached.ini");
    QString error;
    auto hid = HidLibrary::load(QStringLiteral(TRAVIK_BIN_DIR "/libTravikSim.so"), &error);
    if (!hid)
        qFatal("%s", qPrintable(error));
    return hid;
}
