#pragma once

// travik-cli report TRACK.trs [COMPARED.trs] [--min-cover M] [--spacing METRES|all]
//   [--program-folder DIR] -o FILE.pdf
// Runs before any application object exists: painting a PDF needs QtGui, which
// runs here without a display. Returns the exit code.
int runReport(int argc, char **argv);
