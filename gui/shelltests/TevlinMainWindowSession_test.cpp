// A session built inside this process: the plug-in host's call order on the
// recording test plug-in, the records kept for the shutdown, and the
// shutdown itself.

#include <gtest/gtest.h>

#include "GenericInterfaceItem.h"
#include "QuorvelRun.h"
#include "TempFolder.h"
#include "TevlinMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using LogFn = std::vector<std::string> (*)();

TEST(TevlinMainWindowSession, PluginHostOrderAndShutdown)
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so these locals are
    // declared before it and outlive it.
    int argc = 1;
    char name[] = "session_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TempFolder tmp;
    const QString recorder = RECORDING_PLUGIN_PATH;
    // The recorder is named in two places, as the plug-in of Interface_0 and as a tool, so one
    // library has to yield two instances. The tool key carries number 7 with no lower one before
    // it.
    const QString ini = writeSession(QString::fromStdString(tmp.file("bench.test.ini")),
                                     {{"Globals/InterfaceSize", "1"},
                                      {"Interface_0/ConfigFile", QString(DREVIK_FIXTURES_DIR) + "/minimal.xml"},
                                      {"Interface_0/BusDriver", testLib("TestDriverSound")},
                                      {"Interface_0/UiFile", "./i0.ui"},
                                      {"Interface_0/Plugin", recorder},
                                      {"Interface_0/IniScript", "./i0.py"},
                                      {"Globals/IniScript", "./g.py"},
                                      {"Tools/Plugin_7", recorder}});
    auto* window = new TevlinMainWindow(QFileInfo(ini), nullptr);
    // The session name stops at the first dot: bench.test.ini gives "bench", not "bench.test".
    EXPECT_EQ(window->getSessionName(), "bench");
    EXPECT_EQ(window->getErrorCount(), 0) << window->getErrorText().toStdString();
    const QString base = QString::fromStdString(tmp.path());
    // The global script comes before the interface's, although the ini lists them the other way
    // round, and "./" is resolved against the ini's folder.
    EXPECT_EQ(window->getStartScripts(), (QStringList{base + "/g.py", base + "/i0.py"}));
    // ASSERT ends the test here on a wrong size, because the next line dereferences the entry for
    // key 0.
    ASSERT_EQ(window->getInterfaceTable().size(), 1);
    GenericInterfaceItem* item = window->getInterfaceTable().value(0)->item;
    EXPECT_NE(item->plugin, nullptr);
    EXPECT_NE(item->bus, nullptr);
    // Building the window loads the plug-in and the bus but leaves the interface stopped.
    EXPECT_FALSE(item->isStarted());
    ASSERT_EQ(window->getBusHandlers().size(), 1);
    // The recorder twice; the tool plug-ins of the program's folder (the
    // test runs beside the program's own plug-ins) come besides.
    QList<TevlinMainWindow::plugin_handler> recorders;
    // Canonical paths are compared, so a link or another spelling of the recorder's path still
    // matches.
    for (const auto& handler : window->getPluginHandlers())
        if (QFileInfo(handler.path).canonicalFilePath() == QFileInfo(recorder).canonicalFilePath())
            recorders << handler;
    ASSERT_EQ(recorders.size(), 2);
    const int programPlugins =
        QDir(QCoreApplication::applicationDirPath()).entryList({"*plugin.so"}, QDir::Files | QDir::NoSymLinks).size();
    EXPECT_EQ(window->getPluginHandlers().size(), 2 + programPlugins);
    // Both records come from one library, so they hold the same destroy function; the shutdown
    // checks below build on this.
    EXPECT_EQ(recorders[0].destroy, recorders[1].destroy);

    // QLibrary shares a library already loaded in the process, so this log is the one the window's
    // instances wrote to.
    QLibrary library(recorder);
    auto log = reinterpret_cast<LogFn>(library.resolve("recordingPluginLog"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(inOrder(log(), {"Recorder onCreate", "Recorder onSetDrevik Minimal", "Recorder stop",
                                "Recorder2 onCreate", "Recorder2 onSetDrevik Minimal", "Recorder2 stop",
                                "Recorder2 start"}));

    testing::internal::CaptureStdout();
    window->onExit();
    window->onExit(); // once only
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> after = log();
    // One destroy call is expected for the two instances that share the function, and the second
    // onExit must not add another.
    EXPECT_EQ(std::count(after.begin(), after.end(), "onDestroy 2"), 1);
    EXPECT_TRUE(inOrder(after, {"onDestroy 2", "Recorder destroyed", "Recorder2 destroyed"}));
    // Plug-ins go before the bus.
    EXPECT_TRUE(inOrder(out, {"[[~]] BEGIN\n", "destroying plugin Recorder\n", "destroying plugin Recorder2\n",
                              "destroying bus " + testLib("TestDriverSound").toStdString() + "\n", "[[~]] END\n"}));
    // The search starts at the END mark, so a second shutdown block would be found. Without an END
    // mark it would find nothing, which the check above rules out.
    EXPECT_EQ(out.find("[[~]] BEGIN", out.find("[[~]] END")), std::string::npos) << out;
}

} // namespace
