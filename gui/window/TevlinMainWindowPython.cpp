// The window's Python: the interpreter and the window's session, the start
// scripts, and the console and batch run modes.

#include "TevlinMainWindow.h"

#include "LibrarySearchPath.h"
#include "PyMainInterp.h"
#include "PySession.h"
#include "PythonFrontEnd.h"
#include "QPyRunModeThread.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

std::string TevlinMainWindow::_python_home;

void TevlinMainWindow::setPythonHome(QString dir)
{
    _python_home = QFile::encodeName(dir).toStdString();
    PythonFrontEnd::setPythonHome(dir);
}

void TevlinMainWindow::initPython()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Without a home of its own the system's Python finds its own library
    // (the program folder holds none).
    if (_python_home.empty())
        PythonFrontEnd::dropPythonPath();
    m_mainInterp = PyMainInterp::PyMainInterpInstance();
    addLibrarySearchPath(programFolder.toLocal8Bit().toStdString());
    m_session = PythonFrontEnd::newWindowSession(m_mainInterp);
    m_session->eval("import interpreter");
    std::printf("End initPython\n");
    std::fflush(stdout);
}

void TevlinMainWindow::initialise()
{
    PythonFrontEnd::runStartScripts(m_session, m_startScripts);
}

// The console and batch modes run on a thread of their own while this (the
// GUI) thread turns the event loop; the window's state is left to that
// thread until it has ended. Ctrl-C and SIGTERM end the session's input
// (what a console read ahead is dropped) and interrupt the Python code the
// session runs (KeyboardInterrupt), as Python itself would. The callbacks
// other sessions run then are interrupted too: on the GUI thread (a
// plug-in's menu action, a callable of another session connected to a
// widget), so that it is free for the shutdown, and on any other (a Python
// bus driver's send on the dispatcher, a plug-in's event callback), so that
// the shutdown does not wait for them.
void TevlinMainWindow::interruptSession()
{
    PythonFrontEnd::interruptOtherSessions(m_session);
    m_session->endInput();
    m_session->abort();
}

int TevlinMainWindow::runAsCli()
{
    m_unattended = true;
    return QPyRunModeThread::runJob([this] {
        initialise();
        if (m_errorCount != 0) {
            std::fprintf(stderr, "%s\n", m_errorText.toLocal8Bit().constData());
            return m_errorCount;
        }
        PythonFrontEnd::runConsole(m_session);
        return 0;
    }, [this] { interruptSession(); }, [this] { PySession::Use hold(m_session); });
}

int TevlinMainWindow::runBatchScript(QString path)
{
    m_unattended = true;
    return QPyRunModeThread::runJob([this, path] {
        initialise();
        if (m_errorCount != 0) {
            std::fprintf(stderr, "%s\n", m_errorText.toLocal8Bit().constData());
            std::fprintf(stderr, "ERROR: the batch script %s is not run: the session has errors\n",
                         path.toLocal8Bit().constData());
            return m_errorCount;
        }
        const int code = PythonFrontEnd::runBatchScript(m_session, path);
        if (code != 0)
            m_errorCount = code;
        return code;
    }, [this] { interruptSession(); }, [this] { PySession::Use hold(m_session); });
}
