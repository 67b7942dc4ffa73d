#pragma once

#include <QStringList>

// travik-cli stats TRACK.trs [--json] [--min-cover M] [--compare OTHER.trs];
// returns the exit code.
int runStats(const QStringList &args);
