#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its data and finds what it was delivered with.
// Every path of the program is built here; nothing else asks where the
// executable lives.
//
// Data (Traces, Travik.ini, temp): the executable's folder for a portable copy
// (the delivered files beside it and the folder writable), else the user's data
// folder $XDG_DATA_HOME/travik (~/.local/share/travik); --program-folder (or a
// test) names another.
QString programFolder();
void setProgramFolder(const QString &folder);
// programFolder() + "/" + relative
QString programPath(const QString &relative);

// Delivered files (media/, the manual): beside the executable, else in the
// installed share or doc folder. A file found nowhere is named beside the
// executable, so that a message about it names a sensible place.
QString deliveredPath(const QString &relative);
// The root that holds `relative` (e.g. "media"): deliveredPath() without it.
QString deliveredRoot(const QString &relative);
// The instrument's library of that name: beside the executable, else in the
// installed private library folder.
QString hidLibraryPath(const QString &fileName);

namespace pathpolicy {

// The pure rules behind the functions above, open to tests.
struct Candidate {
    QString executableFolder;
    bool deliveredBeside = false; // media/ lies beside the executable
    bool writable = false;        // the executable's folder can be written
    QString xdgDataHome;          // $XDG_DATA_HOME as set (may be empty)
    QString home;
};
QString dataFolder(const Candidate &c);
// The first root that holds `relative`, else the first root.
QString firstHolding(const QStringList &roots, const QString &relative);
// The roots searched for delivered files and for the instrument's library.
QStringList deliveredRoots(const QString &executableFolder);
QStringList libraryRoots(const QString &executableFolder);

} // namespace pathpolicy
