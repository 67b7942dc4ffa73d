#pragma once

#include <QStringList>

// travik-cli push --db CONNECTION [--program-folder DIR]; returns the exit code.
int runPush(const QStringList &args);
