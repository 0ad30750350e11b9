// What the plug-in asks of the desktop: the main window's dialogs, shown for
// the script's threads on the GUI thread, and the help document, opened with
// the desktop services.
#include "VelkamTestSupport.h"

#include "StandInMainWindow.h"
#include "interpreter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <memory>

using velkamtest::PluginTest;

namespace {

// Made on the first call and shared by every test in the process, since Qt allows one application
// object at a time. The arguments are static too: QApplication keeps references to argc and argv,
// so they must live as long as it does.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "velkam_desktop_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// Runs the GUI loop until `done` holds or 20 s have passed.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    // Each pass handles the events already pending, for about 5 ms at most, and then asks `done`
    // again. The condition is therefore evaluated many times and must be cheap and repeatable.
    while (!done() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met by the very last pass still counts as success.
    return done();
}

} // namespace

// Takes the URLs that the desktop services would open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // The desktop services keep a plain pointer to the handler, so it has to be withdrawn before
    // this object goes.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class DesktopTest : public PluginTest
{
protected:
    void SetUp() override
    {
        app();
        PluginTest::SetUp();
        windowHolder = std::make_unique<StandInMainWindow>();
        // The window stays owned by the fixture; only its address is registered.
        PyInterpreterInit__SetMainWindow(windowHolder.get());
    }
    void TearDown() override
    {
        // The base class is torn down while the window is still registered. The registration is
        // cleared next, before the fixture's members, the window among them, are destroyed.
        PluginTest::TearDown();
        PyInterpreterInit__SetMainWindow(nullptr);
    }
    std::unique_ptr<StandInMainWindow> windowHolder; // made once the application exists
    OpenedUrls opened;
};

TEST_F(DesktopTest, ACompiledHelpFileBesideTheScriptIsOpened)
{
    const std::string chm = folder.write("ProxyPythonPlugin.chm", "compiled help");
    ProxyPythonPlugin* plugin = attached("class ProxyPluginObject:\n    '''Demo plug-in.'''\n");
    EXPECT_EQ(plugin->getHelpFile(), chm);
    plugin->onPluginAction(99999);
    ASSERT_TRUE(spinUntil([&] { return !opened.urls.isEmpty(); }));
    // Comparing the whole list also catches a second opening recorded by then.
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(chm))}));
    EXPECT_FALSE(std::filesystem::exists(folder.file("ProxyPluginObject.html")));
}

TEST_F(DesktopTest, OtherwiseAPageIsWrittenFromTheScriptsClassWithoutChangingFolder)
{
    const QString before = QDir::currentPath();
    ProxyPythonPlugin* plugin = attached("class ProxyPluginObject:\n"
                                         "    '''Greets the bench.'''\n"
                                         "    def hello(self):\n"
                                         "        '''Says hello.'''\n");
    EXPECT_EQ(QDir::currentPath(), before);
    const std::string page = folder.file("ProxyPluginObject.html");
    EXPECT_EQ(plugin->getHelpFile(), page);
    // The page is read before the action below is triggered, so it must exist without it.
    const std::string html = TempFolder::read(page);
    EXPECT_NE(html.find("Greets"), std::string::npos);
    EXPECT_NE(html.find("Says"), std::string::npos);
    plugin->onPluginAction(99999);
    ASSERT_TRUE(spinUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(page))}));
}

TEST_F(DesktopTest, DialogsComeUpForEventCallbacksAndAnswerAtOnceOnTheGuiThread)
{
    ProxyPythonPlugin* plugin = attached(
        "at_load = (pp.messageBox(pid, 'x'), pp.inputBox(pid, 'a', 'b'), pp.openDirDialog(pid))\n"
        "answers = []\n"
        "def on_event(e):\n"
        "    if e != 9000: return\n"
        "    answers.append(pp.messageBox(pid, 'text', 'cap', 1, 2))\n"
        "    answers.append(pp.inputBox(pid, 'title', 'prompt'))\n"
        "    answers.append(pp.openFileDialog(pid))\n"
        "    answers.append(pp.saveFileDialog(pid))\n"
        "    answers.append(pp.openDirDialog(pid))\n"
        "pp.setConsumeICDEventCallback(pid, hid, on_event)\n");
    // The dialogs called while the script loads give 0 and empty bytes at once, and none of them
    // reaches the window.
    EXPECT_EQ(repr(plugin, "at_load"), "(0, b'', b'')");
    StandInMainWindow& window = *windowHolder;
    EXPECT_TRUE(window.calls().empty());

    window.textAnswer = "chosen";
    icd.handler->sendICDEvent(9000);
    // The slots run on this thread, so it has to keep processing events while the callback waits
    // for its answers. The callback appends one answer per dialog, so a length of 5 means that all
    // of them have returned.
    ASSERT_TRUE(spinUntil([&] { return repr(plugin, "len(answers)") == "5"; }));
    EXPECT_EQ(repr(plugin, "answers"), "[16384, b'chosen', b'chosen', b'chosen', b'chosen']");
    const std::vector<StandInMainWindow::Call> calls = window.calls();
    // Stops the test on a wrong count, because the loop below indexes `expected` by the position
    // in `calls`.
    ASSERT_EQ(calls.size(), 5u);
    // The message box gets its caption before its text, the reverse of the script's order:
    // ('text', 'cap', 1, 2) arrives as cap, text, 1, 2. The file and folder dialogs were called
    // with the identifier alone, so their rows show the default arguments.
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"messageBox", {"cap", "text", "1", "2"}},
        {"inputDialog", {"title", "prompt"}},
        {"openFileDialog", {"Open File", ".", "All Files (*)"}},
        {"saveFileDialog", {"Save File", ".", "All Files (*)"}},
        {"dirDialog", {"Open Dir", "."}},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].slot, expected[i].first);
        EXPECT_EQ(calls[i].arguments, expected[i].second) << calls[i].arguments.join(",").toStdString();
        EXPECT_EQ(calls[i].thread, QThread::currentThread());
    }
}

#include "VelkamDesktop_test.moc"
