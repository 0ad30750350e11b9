// A run when no sub-interpreter can be made: Python is started here before
// the program's interpreter holder, which then refuses to start it again.
#include <Python.h>

#include "ScriptTabSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include "QPyScriptThread.h"

using namespace scripttest;

namespace {

class NoSession : public ScriptTab
{
protected:
    static void SetUpTestSuite()
    {
        if (!Py_IsInitialized())
            Py_Initialize();
    }
};

TEST_F(NoSession, RunEndsAtOnceWithoutALineAndTheTabIsReadyAgain)
{
    frame->appendRow(script("one.py", "open('never', 'w').close()\n"));
    ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
    QSignalSpy ended(frame.get(), &QPyScriptFrame::thread_terminated);
    action(*frame, "actionRun")->trigger();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 1; }));
    ASSERT_TRUE(waitFor([&] { return frame->state() == 1; }));
    const QString log = logText(*frame);
    EXPECT_EQ(log.count('\n'), 0) << log.toStdString(); // the "added" line only
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.log"}, QDir::Files).isEmpty());
}

TEST_F(NoSession, AbortReturnsFalseAtOnce)
{
    QPyScriptThread runner(frame.get());
    ASSERT_EQ(runner.session(), nullptr);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(runner.abort());
    // Far below the first of the attempts' pauses that a session would get.
    EXPECT_LT(timer.elapsed(), 1200);
}

TEST_F(NoSession, AbortWithoutARunSaysThereIsNone)
{
    frame->abort();
    const QString log = logText(*frame);
    EXPECT_TRUE(log.contains("[ERROR]")) << log.toStdString();
    EXPECT_TRUE(log.contains(": Thread not found ....")) << log.toStdString();
}

} // namespace
