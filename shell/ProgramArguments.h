#pragma once

#include <QString>
#include <QStringList>

// The command line of travik and travik-gmap:
//   [TRACK.trs [COMPARED.trs]] [--program-folder DIR] [--hid-library PATH]
//   --help | --version
// Options of Qt itself (one dash: -platform, -style, ...) are left to Qt.
struct ProgramArguments {
    enum class Action { Run, Help, Version, Wrong };

    Action action = Action::Run;
    QString programFolder;
    QString hidLibrary;
    QStringList files; // the main track, then the compared one
    QString error;     // Wrong: what was wrong

    // `args` without the program's name. With `countFiles` false, words that
    // are not options are not looked at (Qt's own options still hold theirs).
    static ProgramArguments parse(const QStringList &args, bool countFiles = true);
    static QString usage(const QString &programName);
};
