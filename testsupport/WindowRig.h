#pragma once

#include "BuildFlavour.h"
#include "THIDtestForm.h"

#include <QAction>
#include <QByteArray>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

class HidLibrary;
class LineChart;
class MapPane;
class TForm2;
class TForm3;

// The main window on a program folder of its own, as the tests and the
// load benchmark start it. What the window uses from its first moment
// (scripted dialogs, a recording map) is made before start(), so a rig
// that holds such things calls start() in its constructor and finish() in
// its destructor.
struct WindowRig {
    struct Options {
        BuildFlavour flavour = BuildFlavour::travik();
        QString folder{};                            // the program folder; empty: `dir`
        QByteArray settings{};                       // Travik.ini's text, written first; null: none
        bool settingsIsFolder = false;               // Travik.ini a folder, so it cannot be written
        MapPane *map = nullptr;                      // in place of the window's own map
        std::function<QStringList()> filesAtStart{}; // the command line's track files
        QSize size{};                                // empty: the window's own
        QString aboutText{};                         // the about box's version; empty: the flavour's
    };

    explicit WindowRig(HidLibrary &hid) : m_hid(hid) {}
    ~WindowRig() { finish(); }

    // Makes and shows the window; false when it was not activated within 10 s.
    bool start(const Options &options);
    // Closes the window and lets go of the program folder.
    void finish();

    // Answers the next chooser with the file `name` of all the instrument's
    // tracks (none: cancel), running `beforeLoad` just before it loads.
    void choose(const QString &name, const std::function<void()> &beforeLoad = {});

    QString trackPath(const char *name) const; // of the instrument SER0000001
    QString path(const char *relative) const;  // in the program folder
    template <class T = QWidget>
    T *child(const char *name) const
    {
        return form->findChild<T *>(QString::fromLatin1(name));
    }
    QToolButton *button(const char *name) const { return child<QToolButton>(name); }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }
    LineChart *chart() const;

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<THIDtestForm> form;
    TForm2 *chooser = nullptr;
    TForm3 *about = nullptr;

private:
    HidLibrary &m_hid;
    bool m_mapGiven = false;
};
