/*
 * Starts the main window for a test on a program folder, with the chooser and about dialogs and an
 * optional replacement map, and tears it down again. start() must come first, because it sets the
 * folder, the settings, the window and the dialogs that choose(), the path helpers and child()
 * use. finish() undoes all of this and does nothing on a second call.
 */
#include "WindowRig.h"

#include "LineChart.h"
#include "ProgramFolder.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

bool WindowRig::start(const Options &o)
{
    folder = o.folder.isEmpty() ? dir.path() : o.folder;
    setProgramFolder(folder);
    const QString settings = QDir(folder).filePath(QStringLiteral("Travik.ini"));
    if (o.settingsIsFolder)
        QDir().mkpath(settings);
    else if (!o.settings.isNull() && !writeFile(settings, o.settings))
        return false; // a test on the wrong settings would check the wrong thing
    form = std::make_unique<THIDtestForm>(o.flavour, m_hid);
    // Both dialogs are children of the window, so they are destroyed with it in finish().
    chooser = new TForm2(form.get());
    about = new TForm3(o.aboutText.isEmpty() ? o.flavour.versionText : o.aboutText, form.get());
    form->setDialogs(chooser, about);
    if (o.map) {
        form->setMapPane(o.map);
        m_mapGiven = true;
    }
    if (o.filesAtStart)
        form->openAtStart(o.filesAtStart());
    if (o.size.isValid())
        form->resize(o.size);
    form->show();
    // The window counts its activations, and exactly one means it came up and was activated once.
    return QTest::qWaitFor([this] { return form->activationCount() == 1; }, 10000);
}

void WindowRig::finish()
{
    if (!form)
        return;
    // The given map is taken out of the window before the window is destroyed.
    if (m_mapGiven)
        form->setMapPane(nullptr);
    setProgramFolder(QString());
    form.reset();
}

void WindowRig::choose(const QString &name, const std::function<void()> &beforeLoad)
{
    // This is queued on a zero timer, so it runs at the next pass of the event loop, after the
    // caller has gone on to make the window open its chooser.
    QTimer::singleShot(0, chooser, [this, name, beforeLoad] {
        auto *check = chooser->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
        // The box is ticked and its click handler run by hand, as a user's click would do, so the
        // list holds every track before the name is looked up.
        if (!check->isChecked()) {
            check->setChecked(true);
            chooser->CheckBox1Click();
        }
        if (name.isEmpty()) {
            chooser->Button2Click();
            return;
        }
        auto *files = chooser->findChild<QTreeWidget *>(QStringLiteral("FileListBox1"));
        const auto found = files->findItems(name, Qt::MatchExactly, TForm2::FileColumn);
        // A name not in the list leaves the current item as it was, and the load still goes ahead.
        if (!found.isEmpty())
            files->setCurrentItem(found.first());
        if (beforeLoad)
            beforeLoad();
        chooser->Button1Click();
    });
}

QString WindowRig::trackPath(const char *name) const
{
    return QDir(folder).filePath(QStringLiteral("Traces/SER0000001/") + QString::fromLatin1(name));
}

QString WindowRig::path(const char *relative) const
{
    return QDir(folder).filePath(QString::fromUtf8(relative));
}

LineChart *WindowRig::chart() const
{
    return child<LineChart>("Chart1");
}
