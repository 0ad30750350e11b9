// The handler binder: the form written when missing and loaded, replaced with
// a backup on a version change, compiled resources beside it, every message
// bound, the refresh paced from bus start to bus stop. Every test works in a
// temporary folder and leaves the current folder as it found it.

#include "QICDObjectHandler.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include "ICDEvents.h"
#include "FormTestSupport.h"
#include "QICDMessageBox.h"
#include "QICDObjectMessage.h"
#include "QICDObjectMessageField.h"
#include "SmallDisk.h"
#include "QtTestText.h"

using namespace formtest;

namespace {


QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::size_t fieldBinderCount(ICDGenericMessageField* field)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < field->getUiObjectCount(); ++i)
        n += dynamic_cast<QICDObjectMessageField*>(field->getUiObject(i)) != nullptr;
    return n;
}

// Counts the refresh events the handler delivers, and fences.
class EventProbe : public ICDUiObject {
public:
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq))
            return false;
        if (event == ICD_EVENT_UPDATEUI)
            ++updates;
        if (event == kFence)
            ++fences;
        return true;
    }
    static constexpr unsigned int kFence = 9999;
    std::atomic<int> updates{0};
    std::atomic<int> fences{0};
};

struct Box {
    QWidget* parent;
    QString title;
    QString text;
};

class HandlerBinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        _start_folder = QDir::currentPath();
        ASSERT_TRUE(tmp.isValid());
        _previous_box = QICDMessageBox::setWarningFunction(
            [this](QWidget* parent, const QString& title, const QString& text) {
                boxes.push_back({parent, title, text});
            });
        b.handler->setVersion("1.0");
        status = b.message(1, "status", true);
        level = b.field(status, {"uint", 8, "level", "", "", false, "%"});
        command = b.message(2, "command", false);
        gain = b.field(command, {"int", 16, "gain", "spinbox", "", false, "dB"});
        uiFile = tmp.filePath("iface.ui");
    }

    void TearDown() override
    {
        QICDMessageBox::setWarningFunction(_previous_box);
        EXPECT_EQ(QDir::currentPath(), _start_folder);
    }

    // A binder for the handler, loaded (setupUi) from `file`.
    QICDObjectHandler* start(const QString& file, bool* loaded = nullptr)
    {
        binders.emplace_back(new QICDObjectHandler(b.handler.get(), nullptr));
        binders.back()->uiFile = file;
        const bool ok = binders.back()->setupUi(&window);
        if (loaded)
            *loaded = ok;
        return binders.back().get();
    }

    // What the binder writes for the handler as it stands.
    QByteArray defaultForm()
    {
        return QByteArray::fromStdString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n" +
                                         b.handler->getDefaultUi() + "</ui>\n");
    }

    // Writes the form of the handler under `version`, as an earlier start did.
    void writeFormOfVersion(const std::string& version)
    {
        b.handler->setVersion(version);
        const QByteArray form = defaultForm();
        b.handler->setVersion("1.0");
        ASSERT_TRUE(writeFile(uiFile, form));
    }

    // The application before any widget; the items before the binders and
    // widgets, which go first.
    QApplication& application = app();
    InterfaceBuilder b{"iface"};
    QTemporaryDir tmp;
    QWidget window;
    std::vector<std::unique_ptr<QICDObjectHandler>> binders;
    std::vector<Box> boxes;
    ICDMessage* status = nullptr;
    ICDMessage* command = nullptr;
    ICDGenericMessageField* level = nullptr;
    ICDGenericMessageField* gain = nullptr;
    QString uiFile;

private:
    QString _start_folder;
    QICDMessageBox::WarningFunction _previous_box;
};

TEST_F(HandlerBinder, MissingFormIsWrittenLoadedAndBound)
{
    testing::internal::CaptureStdout();
    bool loaded = false;
    QICDObjectHandler* binder = start(uiFile, &loaded);
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded);
    EXPECT_EQ(readFile(uiFile), defaultForm());
    ASSERT_NE(binder->getUi(), nullptr);
    EXPECT_EQ(binder->getUi()->parentWidget(), &window);
    EXPECT_NE(out.find("Looking for compiled resource named iface.rcc or iface.rc or \n"
                       "In order to be loaded it must exists the binary converted file ( rcc -binary ).\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(uiFile.toStdString() + " loaded in "), std::string::npos) << out;

    testing::internal::CaptureStdout();
    EXPECT_TRUE(binder->connectUi());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("iface connected in "), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(binder->findChildren<QICDObjectMessage*>().size(), 2);
    EXPECT_EQ(fieldBinderCount(level), 1u);
    EXPECT_EQ(fieldBinderCount(gain), 1u);
}

TEST_F(HandlerBinder, SecondStartLoadsTheFileWithoutRewritingIt)
{
    bool loaded = false;
    start(uiFile, &loaded);
    ASSERT_TRUE(loaded);
    binders.clear();
    // An edit made by hand between the two starts.
    QByteArray edited = readFile(uiFile);
    ASSERT_TRUE(edited.contains("<string>level</string>"));
    edited.replace("<string>level</string>", "<string>LEVEL (edited)</string>");
    ASSERT_TRUE(writeFile(uiFile, edited));

    QICDObjectHandler* binder = start(uiFile, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(binder->connectUi());
    EXPECT_EQ(readFile(uiFile), edited);
    auto* name = binder->getUi()->findChild<QLabel*>("level_name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "LEVEL (edited)");
}

struct MismatchCase {
    const char* formVersion;
    bool backupNameTaken;
    const char* backupName;  // beside the form
};

void PrintTo(const MismatchCase& c, std::ostream* os)
{
    *os << "form version \"" << c.formVersion << "\"" << (c.backupNameTaken ? ", backup name taken" : "");
}

class HandlerBinderMismatch : public HandlerBinder, public ::testing::WithParamInterface<MismatchCase> {};

// The old form is kept under the backup name and a new one written, loaded
// and bound; a backup name already taken by an earlier backup moves the old
// form to the next free numbered name, so neither backup is lost.
TEST_P(HandlerBinderMismatch, OldFormIsBackedUpAndANewOneBound)
{
    const MismatchCase& c = GetParam();
    writeFormOfVersion(c.formVersion);
    const QByteArray oldForm = readFile(uiFile);
    const QString plainBackup = uiFile + "_ver_" + c.formVersion;
    if (c.backupNameTaken) {
        ASSERT_TRUE(writeFile(plainBackup, "earlier backup"));
    }

    QICDObjectHandler* binder = start(uiFile);
    ASSERT_NE(binder->getUi(), nullptr);
    EXPECT_EQ(binder->getUi()->whatsThis(), c.formVersion);
    EXPECT_TRUE(binder->connectUi());

    const QString backup = tmp.filePath(c.backupName);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, &window);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_EQ(boxes[0].text, QString("Mismatching between handler version 1.0 and ui version %1\n"
                                     ".Going to save the previous ui in %2 and generate a new one")
                                 .arg(c.formVersion, backup));
    EXPECT_EQ(readFile(backup), oldForm);
    if (c.backupNameTaken) {
        EXPECT_EQ(readFile(plainBackup), "earlier backup");
    }
    EXPECT_EQ(readFile(uiFile), defaultForm());
    ASSERT_NE(binder->getUi(), nullptr);
    EXPECT_EQ(binder->getUi()->whatsThis(), "1.0");
    EXPECT_EQ(fieldBinderCount(gain), 1u);
    // The spin box bound is the one of the new form.
    auto* spin = binder->getUi()->findChild<QSpinBox*>(q(baseName(command, gain) + "numeric"));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(binder->getUi()->isAncestorOf(spin));
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerBinderMismatch,
                         ::testing::Values(MismatchCase{"0.9", false, "iface.ui_ver_0.9"},
                                           MismatchCase{"", false, "iface.ui_ver_"},
                                           MismatchCase{"0.9", true, "iface.ui_ver_0.9_1"}),
                         [](const auto& info) {
                             const std::string version = *info.param.formVersion ? "OldVersion" : "NoVersion";
                             return version + (info.param.backupNameTaken ? "BackupNameTaken" : "");
                         });

// A backup name the file system refuses (too long): the old form stays where
// it is and is bound as it is, and the user is told so rather than told of a
// new form.
TEST_F(HandlerBinder, OldFormThatCannotBeBackedUpIsKeptAndTheFailureReported)
{
    const std::string longVersion(300, 'v');
    writeFormOfVersion(longVersion);
    const QByteArray oldForm = readFile(uiFile);

    QICDObjectHandler* binder = start(uiFile);
    ASSERT_NE(binder->getUi(), nullptr);
    EXPECT_TRUE(binder->connectUi());

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith("Could not save the previous ui in " + uiFile + "_ver_"))
        << boxes[1].text.toStdString();
    EXPECT_EQ(readFile(uiFile), oldForm);
    EXPECT_EQ(binder->getUi()->whatsThis(), q(longVersion));
    EXPECT_EQ(fieldBinderCount(gain), 1u);
}

// A disk without room for the form: no form file is left, neither cut short
// (which every later start would load as a form without fields) nor a
// temporary one; the user is told which file and why.
TEST_F(HandlerBinder, AFormThatCannotBeWrittenLeavesNoFileAndIsReported)
{
    for (int i = 0; i < 24; ++i)
        b.field(status, {"uint", 8, "level" + std::to_string(i), "", "", false, "%"});
    ASSERT_GT(defaultForm().size(), 8192);
    SmallDisk disk(tmp.filePath("disk"));
    const QString file = tmp.filePath("disk/iface.ui");
    // A page of room: less than the form needs.
    ASSERT_TRUE(disk.leaveRoom(4096)) << disk.how().toStdString();
    testing::internal::CaptureStderr();
    bool loaded = true;
    QICDObjectHandler* binder = start(file, &loaded);
    const std::string said = testing::internal::GetCapturedStderr();
    disk.lift();

    SCOPED_TRACE(disk.how().toStdString());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(binder->getUi(), nullptr);
    EXPECT_EQ(disk.files(), QStringList());
    const QString reason = QString::fromLocal8Bit(std::strerror(disk.mounted() ? ENOSPC : EFBIG));
    const QString text = "Could not write the form " + file + ": " + reason;
    EXPECT_NE(said.find(text.toStdString() + "\n"), std::string::npos) << said;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, &window);
    EXPECT_EQ(boxes[0].text, text);
}

// An outdated form whose new form cannot be written goes back in its place
// and stays bound, rather than leaving the interface without a form.
TEST_F(HandlerBinder, AnOutdatedFormStaysWhenItsNewFormCannotBeWritten)
{
    SmallDisk disk(tmp.filePath("disk"));
    uiFile = tmp.filePath("disk/iface.ui");
    writeFormOfVersion("0.9");
    const QByteArray oldForm = readFile(uiFile);
    QICDObjectHandler* binder = start(uiFile);
    ASSERT_NE(binder->getUi(), nullptr);
    ASSERT_TRUE(disk.leaveRoom(0)) << disk.how().toStdString();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(binder->connectUi());
    testing::internal::GetCapturedStderr();
    disk.lift();

    SCOPED_TRACE(disk.how().toStdString());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.startsWith("Could not write the form " + uiFile + ": ")) << boxes[1].text.toStdString();
    EXPECT_EQ(readFile(uiFile), oldForm);
    EXPECT_EQ(disk.files(), QStringList{"iface.ui"});
    EXPECT_EQ(binder->getUi()->whatsThis(), "0.9");
    EXPECT_EQ(fieldBinderCount(gain), 1u);
}

// A form path that gives no form as it stands says so. A folder cannot hold
// the form: the interface's default form is shown, not saved, and the user
// is told. An empty file has nothing to lose: it gets the default form, as a
// missing one does. A file that is no form is told of and gives no form.
TEST_F(HandlerBinder, AFormPathThatGivesNoFormSaysSo)
{
    struct Row {
        const char* name;
        bool folder;
        QByteArray content;
        bool loaded;
        QString said;  // the line on the error stream, from its start
        bool box;
    };
    const QString folder = tmp.filePath("forms");
    const QString empty = tmp.filePath("empty.ui");
    const QString broken = tmp.filePath("broken.ui");
    const Row rows[] = {
        {"folder", true, {}, true,
         "The form " + folder + " is a folder, not a file: the interface's default form is shown, not saved", true},
        {"empty", false, "", true,
         "The form " + empty + " is empty: the interface's default form is written in its place", false},
        {"broken", false, "<ui version=\"4.0\"><widget", false, "Could not load the form " + broken + ": ", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = row.folder ? folder : tmp.filePath(QString(row.name) + ".ui");
        if (row.folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else
            ASSERT_TRUE(writeFile(path, row.content));
        boxes.clear();
        testing::internal::CaptureStderr();
        bool loaded = !row.loaded;
        QICDObjectHandler* binder = start(path, &loaded);
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());

        EXPECT_EQ(loaded, row.loaded);
        EXPECT_TRUE(said.contains(row.said)) << said.toStdString();
        ASSERT_EQ(boxes.size(), row.box ? 1u : 0u);
        if (row.box) {
            EXPECT_EQ(boxes[0].parent, &window);
            EXPECT_TRUE(boxes[0].text.startsWith(row.said)) << boxes[0].text.toStdString();
            EXPECT_TRUE(said.contains(boxes[0].text + "\n"));
        }
        if (!row.loaded) {
            EXPECT_EQ(binder->getUi(), nullptr);
            EXPECT_EQ(readFile(path), row.content);  // the user's file as it was
            continue;
        }
        ASSERT_NE(binder->getUi(), nullptr);
        EXPECT_TRUE(binder->connectUi());
        EXPECT_EQ(binder->getUi()->whatsThis(), "1.0");
        if (row.folder)
            EXPECT_TRUE(QDir(path).isEmpty());
        else
            EXPECT_EQ(readFile(path), defaultForm());
    }
    EXPECT_EQ(fieldBinderCount(gain), 2u);  // bound by both forms
}

TEST_F(HandlerBinder, EmptyFormFileNameGivesNoForm)
{
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::Hidden);
    bool loaded = true;
    QICDObjectHandler* binder = start("", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(binder->getUi(), nullptr);
    EXPECT_FALSE(binder->connectUi());
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden), before);
}

TEST_F(HandlerBinder, RelativeFormFileIsTakenFromTheFolderCurrentBefore)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir(tmp.path()).mkdir("forms"));
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    bool loaded = false;
    start("forms/iface.ui", &loaded);
    const QString after = QDir::currentPath();
    QDir::setCurrent(before);

    EXPECT_TRUE(loaded);
    EXPECT_EQ(after, QDir(tmp.path()).canonicalPath());
    EXPECT_TRUE(QFile::exists(tmp.filePath("forms/iface.ui")));
}

// A hand-made form that follows the naming scheme binds like the default
// one; a frame whose name two messages could claim goes to the first one in
// table order.
TEST_F(HandlerBinder, HandMadeFormBindsAndAFrameGoesToTheFirstMessageClaimingIt)
{
    ICDMessage* a = b.message(3, "A", false);
    ICDGenericMessageField* x = b.field(a, {"int", 8, "x"});
    ICDMessage* ab = b.message(4, "A___MESSAGETAG___B", false);
    const QByteArray form =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
        "<widget class=\"QWidget\" name=\"root\">\n"
        "<property name=\"whatsThis\"><string>1.0</string></property>\n"
        "<widget class=\"QFrame\" name=\"A___MESSAGETAG___B___MESSAGETAG___\">\n"
        "<widget class=\"QSpinBox\" name=\"___MESSAGEID____3_x___FIELDTAG___numeric\"/>\n"
        "</widget>\n"
        "<widget class=\"QFrame\" name=\"command___MESSAGETAG___\"/>\n"
        "</widget>\n</ui>\n";
    ASSERT_TRUE(writeFile(uiFile, form));

    QICDObjectHandler* binder = start(uiFile);
    ASSERT_NE(binder->getUi(), nullptr);
    EXPECT_TRUE(binder->connectUi());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(readFile(uiFile), form);

    QMap<ICDMessage*, QStringList> framesOf;
    for (QICDObjectMessage* m : binder->findChildren<QICDObjectMessage*>())
        for (QWidget* frame : m->frames)
            framesOf[m->getMessage()] << frame->objectName();
    EXPECT_EQ(framesOf.value(a), QStringList{"A___MESSAGETAG___B___MESSAGETAG___"});
    EXPECT_TRUE(framesOf.value(ab).isEmpty());
    EXPECT_EQ(framesOf.value(command), QStringList{"command___MESSAGETAG___"});
    EXPECT_EQ(binder->findChildren<QICDObjectMessage*>().size(), 4);
    EXPECT_EQ(fieldBinderCount(x), 1u);
}

// Three compiled resources, each holding one probe file of its own name.
class CompiledResources {
public:
    explicit CompiledResources(const QString& folder) : _folder(folder) {}

    // Compiles a resource file holding :/probe/<probe>.txt to `path`.
    bool make(const QString& probe, const QString& path)
    {
        const QString src = _folder + "/src_" + probe;
        if (!QDir().mkpath(src + "/probe") || !writeFile(src + "/probe/" + probe + ".txt", probe.toUtf8()))
            return false;
        const QByteArray qrc = "<RCC><qresource prefix=\"/\"><file>probe/" + probe.toUtf8() +
                               ".txt</file></qresource></RCC>\n";
        if (!writeFile(src + "/r.qrc", qrc))
            return false;
        QProcess rcc;
        rcc.start(RCC_EXECUTABLE, {"-binary", src + "/r.qrc", "-o", path});
        return rcc.waitForFinished(30000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
    }

private:
    QString _folder;
};

struct ResourceCase {
    std::vector<std::pair<const char*, const char*>> files;  // name beside the form, probe inside
    const char* registered;
};

void PrintTo(const ResourceCase& c, std::ostream* os)
{
    for (auto [name, probe] : c.files)
        *os << name << " ";
    *os << "registers " << c.registered;
}

class HandlerBinderResources : public HandlerBinder, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(HandlerBinderResources, CompiledResourceBesideTheFormIsRegisteredBeforeLoading)
{
    const ResourceCase& c = GetParam();
    QTemporaryDir sources;
    CompiledResources resources(sources.path());
    for (auto [name, probe] : c.files)
        ASSERT_TRUE(resources.make(probe, tmp.filePath(name))) << name;

    testing::internal::CaptureStdout();
    bool loaded = false;
    start(uiFile, &loaded);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);

    for (auto [name, probe] : c.files) {
        const bool expected = std::string(probe) == c.registered;
        EXPECT_EQ(QFile::exists(QString(":/probe/%1.txt").arg(probe)), expected) << probe;
        const std::string line = "Binary resource " + tmp.filePath(name).toStdString() + " loaded.\n";
        EXPECT_EQ(out.find(line) != std::string::npos, expected) << out;
    }
}

// Each case has probes of its own: a resource stays registered for the life
// of the process.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerBinderResources,
    ::testing::Values(ResourceCase{{{"iface.rcc", "rcc_only"}}, "rcc_only"},
                      ResourceCase{{{"IFACE.RC", "rc_any_case"}}, "rc_any_case"},
                      ResourceCase{{{"iface.rcc", "both_rcc"}, {"iface.rc", "both_rc"}}, "both_rc"},
                      ResourceCase{{{"other.rc", "other_base"}}, "none"}),
    [](const auto& info) { return std::string(info.param.registered); });

TEST_F(HandlerBinder, RefreshIsRaisedFromBusStartToBusStopWhileTheInterfaceIsEnabled)
{
    EventProbe probe;
    b.handler->registerUiObject(&probe);
    auto fence = [&] {
        const int seen = probe.fences;
        b.handler->sendICDEvent(EventProbe::kFence);
        ASSERT_TRUE(waitFor([&] { return probe.fences > seen; }));
    };
    QICDObjectHandler binder(b.handler.get(), nullptr);
    auto* timer = binder.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 50);
    EXPECT_FALSE(timer->isActive());

    // No interface widget, or a disabled one: no refresh.
    binder.onRefreshTime();
    QWidget panel;
    panel.setEnabled(false);
    binder.setParentWidgetInterface(&panel);
    binder.onRefreshTime();
    fence();
    EXPECT_EQ(probe.updates, 0);

    panel.setEnabled(true);
    b.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(waitFor([&] { return timer->isActive(); }));
    ASSERT_TRUE(waitFor([&] { return probe.updates >= 2; }));

    b.handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    ASSERT_TRUE(waitFor([&] { return !timer->isActive(); }));
    b.handler->unregisterUiObject(&probe);
}

TEST_F(HandlerBinder, AnEventIsTakenOncePerSequenceNumber)
{
    QICDObjectHandler binder(b.handler.get(), nullptr);
    auto* timer = binder.findChild<QTimer*>();
    EXPECT_TRUE(binder.consumeICDEvent(ICD_EVENT_ONBUSSTARTED, 7));
    EXPECT_TRUE(timer->isActive());
    timer->stop();
    EXPECT_FALSE(binder.consumeICDEvent(ICD_EVENT_ONBUSSTARTED, 7));
    EXPECT_FALSE(timer->isActive());
}

TEST_F(HandlerBinder, FontReachesTheFormAndEveryWidgetBelowIt)
{
    QFont font("DejaVu Sans", 17);
    QICDObjectHandler* binder = start(uiFile);
    ASSERT_NE(binder->getUi(), nullptr);
    binder->setFont(font);
    EXPECT_EQ(binder->getUi()->font().pointSize(), 17);
    const auto widgets = binder->getUi()->findChildren<QWidget*>();
    ASSERT_FALSE(widgets.isEmpty());
    for (QWidget* w : widgets)
        EXPECT_EQ(w->font().pointSize(), 17) << w->objectName().toStdString();

    QICDObjectHandler unloaded(b.handler.get(), nullptr);
    unloaded.setFont(font);  // no form: nothing to do
    EXPECT_EQ(unloaded.getUi(), nullptr);
}

TEST_F(HandlerBinder, ConstructionMakesTheCLocaleTheDefault)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QICDObjectHandler binder(b.handler.get(), nullptr);
    EXPECT_EQ(QLocale().language(), QLocale::C);
    EXPECT_EQ(QLocale().decimalPoint(), '.');
}

}  // namespace
