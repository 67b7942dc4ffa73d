#include "ProgramMain.h"

#include "AtomicFile.h"
#include "HidLibrary.h"
#include "LargeBlocks.h"
#include "NumberFormat.h"
#include "ProgramArguments.h"
#include "ProgramEnding.h"
#include "ProgramFolder.h"
#include "QtTranslation.h"
#include "SingleInstance.h"
#include "TForm2.h"
#include "TileSchemeHandler.h"
#include "TForm3.h"
#include "THIDtestForm.h"
#include "TerminationSignals.h"
#include "TravikApplication.h"
#include "UserDialogs.h"
#include "WebRendering.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>


namespace {

// --help, --version and wrong usage are answered before anything starts: no
// display is needed and nothing is created. 0 and 2 are exit codes, -1 goes on.
int answerWithoutWindow(const ProgramArguments &a, const BuildFlavour &flavour)
{
    const QByteArray name = flavour.programName.toLocal8Bit();
    switch (a.action) {
    case ProgramArguments::Action::Help:
        std::fputs(ProgramArguments::usage(flavour.programName).toLocal8Bit().constData(), stdout);
        return 0;
    case ProgramArguments::Action::Version:
        std::printf("%s %s\n", name.constData(), flavour.versionNumber().toLocal8Bit().constData());
        return 0;
    case ProgramArguments::Action::Wrong:
        std::fprintf(stderr, "%s: %s\n%s", name.constData(), a.error.toLocal8Bit().constData(),
                     ProgramArguments::usage(flavour.programName).toLocal8Bit().constData());
        return 2;
    case ProgramArguments::Action::Run:
        break;
    }
    return -1;
}

} // namespace

int runProgram(int argc, char **argv, const BuildFlavour &flavour)
{
    giveLargeBlocksBack();
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (const int rc = answerWithoutWindow(ProgramArguments::parse(raw, false), flavour); rc >= 0)
        return rc;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    chooseWebRendering();
    TileSchemeHandler::registerScheme(); // before the application object exists
    TravikApplication app(argc, argv);
    keepWebRenderingToOurselves();
    QGuiApplication::setDesktopFileName(flavour.programName);
    installQtRussian();
    numfmt::useSystemDecimalSeparator();
    ignoreFileSizeLimitSignal();
    // Qt has taken its own options out by now; what is left is ours.
    const ProgramArguments args = ProgramArguments::parse(app.arguments().mid(1));
    if (const int rc = answerWithoutWindow(args, flavour); rc >= 0)
        return rc;
    if (!args.programFolder.isEmpty())
        setProgramFolder(args.programFolder);

    // A folder already in use gets this start's files in its running program.
    SingleInstance instance;
    switch (instance.claim(programFolder(), args.files)) {
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::NotAnswering: {
        const QString text = SingleInstance::notAnsweringMessage(QDir::toNativeSeparators(programFolder()));
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            userDialogs().showMessage(text);
        return 1;
    }
    case SingleInstance::Outcome::Unguarded:
        std::fprintf(stderr, "%s: %s\n", flavour.programName.toLocal8Bit().constData(),
                     QStringLiteral(u"другая программа с этой папкой данных не будет замечена").toLocal8Bit().constData());
        break;
    case SingleInstance::Outcome::Serving:
        break;
    }

    // The instrument's library is bound before any window opens; without it
    // the program does not start.
    const QString libraryPath = args.hidLibrary.isEmpty() ? HidLibrary::defaultPath() : args.hidLibrary;
    QString error;
    const std::unique_ptr<HidLibrary> hid = HidLibrary::load(libraryPath, &error);
    if (!hid) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            userDialogs().showMessage(error);
        return 3;
    }

    THIDtestForm form(flavour, *hid);
    TForm2 chooser(&form);
    TForm3 about(flavour.versionText, &form);
    form.setDialogs(&chooser, &about);
    // A termination signal ends the program whatever is open: what the close
    // box would keep is kept, then every dialog and wait is left.
    TerminationSignals termination;
    termination.armWatchdog(1500);
    QObject::connect(&termination, &TerminationSignals::received, &form, [&form] {
        if (programEnding())
            return;
        form.endAtSignal();
        endProgramNow();
    });
    form.openAtStart(args.files);
    QObject::connect(&instance, &SingleInstance::filesHanded, &form, [&form](const QStringList &files) {
        if (programEnding())
            return;
        // forward, as a program opened anew would be
        if (form.isMinimized())
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
        form.show();
        form.raise();
        form.activateWindow();
        if (!files.isEmpty())
            form.openAtStart(files);
    });
    form.showMaximized();
    return app.exec();
}
