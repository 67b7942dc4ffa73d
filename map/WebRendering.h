#pragma once

// The map's web view is drawn in software unless TRAVIK_MAP_GPU=1 is set, or
// QT_QUICK_BACKEND names a way of its own. A map of tiles and lines gains
// nothing from the graphics card, while the OpenGL way loads a GL driver into
// the program (a software one, about 50 MiB, where there is no card) and
// shows the map about 0.3 s later; and a broken driver cannot blank the map.
// Call before the application object exists.
void chooseWebRendering();
