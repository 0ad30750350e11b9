// The main program: prepares the process, opens the session, runs one of
// the three modes and ends the run in order.

#include "AppIdentity.h"
#include "AppLogger.h"
#include "DisplayPlatform.h"
#include "PySession.h"
#include "PythonFrontEnd.h"
#include "QICDMessageBox.h"
#include "QPyRunModeThread.h"
#include "QuorvelCommandLine.h"
#include "StalledOutput.h"
#include "TerminalInput.h"
#include "TerminalSettings.h"
#include "TerminationSignals.h"
#include "TevlinMainWindow.h"
#include "TopLevelException.h"
#include "WholeLines.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// GUI mode: the window reports session errors in a box, or takes its
// style sheet and shows itself; then the event loop.
int runWindow(TevlinMainWindow* window, QSplashScreen* splash)
{
    const int errors = window->runAsGui();
    if (splash)
        splash->finish(window);
    if (errors != 0)
        return errors;
    // A start script's thread may have closed the window already, while the
    // splash screen waited for the window to show: the event loop would
    // never end then.
    if (!window->isVisible())
        return 0;
    return QApplication::exec();
}

// Ctrl-C and SIGTERM end the window's run as a close of the window does:
// Python code on the GUI thread, in any session (a plug-in's menu action, a
// start script), is interrupted first. A session with errors never had its
// window: the error box is closed, and nothing is stopped or saved.
int runGui(TevlinMainWindow* window, QSplashScreen* splash)
{
    TopLevelException::useMsgBox = true;
    return QPyRunModeThread::runWindow(
        [window, splash] { return runWindow(window, splash); },
        [] { PythonFrontEnd::interruptOtherSessions(nullptr); },
        [window] {
            if (window->getErrorCount() == 0)
                window->close();
        },
        [window] { PySession::Use hold(window->getPythonSession()); });
}

// A signal came while the session was assembled: no run mode starts (no
// start script, no job, no window), and the program ends in order.
int endBeforeTheRun(QSplashScreen* splash)
{
    if (splash)
        splash->close();
    std::printf("INFO:: %s: the run is interrupted and ends\n",
                TerminationSignals::name(TerminationSignals::received()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A standard stream the program was started without (`-i <&-`) is not
    // taken by the program's own files and pipes.
    TerminalInput::keepStandardStreams();
    // Lines written on several threads at once reach the standard output and
    // error whole, never cut into each other.
    WholeLines::installStandardStreams();
    // Before anything takes a signal: one ignored by the parent stays so.
    TerminationSignals::noteInherited();
    TopLevelException::install();
    // Whatever a console's code does to the terminal, it gets back the
    // settings it had, however the program ends.
    TerminalSettings::save();
    // A continue is taken on the threads that read the terminal: a job
    // stopped for reading it from the background, then sent SIGTERM, ends
    // in order instead of being stopped again. Before any thread starts.
    TerminalInput::holdContinues();
    // Ctrl-C, SIGTERM and SIGHUP end every run in order from here on: one
    // that comes while the session is assembled ends the run once the step
    // it came in returns. SIGPIPE and SIGXFSZ are ignored, as CPython does.
    TerminationSignals::install();
    TerminationSignals::ignoreWriteSignals();
    // A standard stream nobody reads then never holds the run's end.
    StalledOutput::start(pthread_self());
    QThread::currentThread()->setPriority(QThread::HighPriority);

    const bool offscreen = DisplayPlatform::useOffscreenWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(static_cast<Qt::ApplicationAttribute>(10), true);
    // Chosen for this process only: what it starts finds the user's environment.
    if (offscreen)
        qunsetenv("QT_QPA_PLATFORM");

    // Relative paths of the command line are taken from the program folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QCoreApplication::addLibraryPath(".");
    setApplicationIdentity(&app);

    QuorvelCommandLine options;
    options.process(app);
    const bool unattendedMode = options.hasCli() || options.hasBatch();
    if (offscreen && !unattendedMode && (options.hasIni() || options.hasSession())) {
        DisplayPlatform::reportNoDisplay();
        return 1;
    }
    QICDMessageBox::declareRun(unattendedMode);

    std::unique_ptr<QSplashScreen> splash;
    if (!options.hasCli() && !options.hasBatch()) {
        splash.reset(new QSplashScreen(QPixmap(":/backgrounds/splash")));
        splash->show();
    }

    myapplicationlogger = AppLogger::new_AppLogger();
    qInstallMessageHandler(myMessageOutput);

    if (options.hasPython())
        TevlinMainWindow::setPythonHome(options.python());

    TevlinMainWindow* window = nullptr;
    if (options.hasIni()) {
        window = new TevlinMainWindow(QFileInfo(options.ini()), nullptr);
    } else if (options.hasSession()) {
        if (options.hasAppData())
            TevlinMainWindow::setApplicationData(options.appData());
        window = new TevlinMainWindow(options.session(), nullptr);
    } else {
        if (splash)
            splash->close();
        std::fprintf(stderr, "missing or invalid arguments \n%s\n", options.helpText().toLocal8Bit().constData());
        return PythonFrontEnd::boundedExitCode(-1);
    }

    int code;
    if (TerminationSignals::received() != 0)
        code = endBeforeTheRun(splash.get());
    else if (options.hasCli())
        code = window->runAsCli();
    else if (options.hasBatch())
        code = window->runBatchScript(QuorvelCommandLine::batchPath(options.batch(), QDir::currentPath()));
    else
        code = runGui(window, splash.get());

    window->onExit();
    window->deleteLater();
    std::fflush(stdout);
    return TerminationSignals::exitCode(PythonFrontEnd::boundedExitCode(code));
}
