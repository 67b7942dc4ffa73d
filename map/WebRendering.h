#pragma once

// The map's web view is drawn in software, with no OpenGL in the program,
// unless TRAVIK_MAP_GPU=1 is set (or QT_QUICK_BACKEND / QT_XCB_GL_INTEGRATION
// name a way of their own). A map of tiles and lines gains nothing from the
// graphics card, while OpenGL loads a GL driver into the program (a software
// one of about 50 MiB where there is no card, as on a remote desktop) and
// puts the map on the screen about 0.3 s later; and a broken driver cannot
// blank the map. Nothing else in the program draws with OpenGL.
// Call before the application object exists...
void chooseWebRendering();
// ...and this once it does: what the choice put into the environment is
// taken out again, so a program started from here (a PDF viewer) draws as
// it would anyway.
void keepWebRenderingToOurselves();
