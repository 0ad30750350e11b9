// The value logger: receptions of a read-only text field appended to text
// areas of the generated form, which keep the user's place; a form's text
// area taken over and handed back; the style sheet; taking it off.

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DecoratorTestSupport.h"
#include "QAutomationProxy.h"
#include "QICDLoggerObjectMessageField.h"
#include "QWidgetLoggerObject.h"
#include "WidgetLoggerProducer.h"

namespace {

using namespace autotest;

// The bytes of a Telemetry reception whose label is `text`.
QByteArray telemetry(const QByteArray& text)
{
    QByteArray bytes(56, '\0');
    bytes.replace(0, text.size(), text);
    return bytes;
}

class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(form.ok);
        message = form.message("Telemetry");
        label = form.field("Telemetry", "label");
        note = form.field("Telemetry", "note");
        ASSERT_TRUE(message && label && note);
    }
    std::unique_ptr<QWidgetLoggerObject> logger(ICDGenericMessageField* f, const QString& style = QString())
    {
        auto l = std::make_unique<QWidgetLoggerObject>(message, f, nullptr);
        l->setValueof(l->styleSheetEditor(), style);
        l->onAccepted();
        l->setAutomationEnabled(true);
        stdoutOf([&] { l->onExecute(); });
        return l;
    }
    // Receptions, then the log written on the GUI thread.
    void receive(const std::vector<QByteArray>& texts, QWidgetLoggerObject* l)
    {
        const int before = message->getMsgReceived();
        for (const QByteArray& t : texts)
            ASSERT_TRUE(form.receive(message, telemetry(t)));
        ASSERT_TRUE(form.delivered());
        ASSERT_EQ(message->getMsgReceived(), before + static_cast<int>(texts.size()));
        QCoreApplication::sendPostedEvents(l->logBinder());
    }
    QPlainTextEdit* madeArea(QWidgetLoggerObject* l)
    {
        return l->logBinder() ? qobject_cast<QPlainTextEdit*>(l->logBinder()->textEdits().value(0)) : nullptr;
    }
    void destroy(std::unique_ptr<QWidgetLoggerObject>& l)
    {
        stdoutOf([&] { l.reset(); });
    }

    BoundForm form;
    ICDMessage* message = nullptr;
    ICDGenericMessageField* label = nullptr;
    ICDGenericMessageField* note = nullptr;
};

QByteArray lines(int n, char tag)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QByteArray(1, tag) + "\n";
    return text;
}

TEST_F(Logger, ReceptionsAppendTheLatestValueAndKeepTheUsersPlace)
{
    enum Scroll { None, Top, Middle, End };
    struct Case {
        const char* name;
        int prefilled;                    // lines in the area before
        Scroll scroll;                    // where the user left it
        std::vector<QByteArray> received; // receptions handled by one run
        bool otherMessage;                // a reception of another message
        QByteArray appended;              // the field's text appended
        Scroll after;                     // None: the area does not scroll
    };
    const std::vector<Case> cases = {
        {"two receptions while busy: the latest once", 0, None, {"one", "two"}, false, "two", None},
        {"another message's reception appends nothing", 0, None, {}, true, "", None},
        {"an area that did not scroll keeps its top", 0, None, {lines(12, 'a')}, false, lines(12, 'a'), Top},
        {"scrolled up: the place is kept", 40, Middle, {lines(3, 'b')}, false, lines(3, 'b'), Middle},
        {"at the end: follows the end", 40, End, {lines(3, 'c')}, false, lines(3, 'c'), End},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = logger(label);
        QPlainTextEdit* area = madeArea(l.get());
        ASSERT_NE(area, nullptr);
        area->setFixedHeight(120);
        QString before;
        for (int i = 0; i < c.prefilled; ++i)
            before += QString("line %1\n").arg(i);
        area->setPlainText(before);
        QCoreApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_EQ(bar->maximum() > 0, c.prefilled > 0);
        const int middle = bar->maximum() / 2;
        if (c.scroll == Middle)
            bar->setValue(middle);
        if (c.scroll == End)
            bar->setValue(bar->maximum());

        if (c.otherMessage) {
            QByteArray command(16, '\0');
            ASSERT_TRUE(form.receive(form.message("Command"), command));
            ASSERT_TRUE(form.delivered());
            QCoreApplication::sendPostedEvents(l->logBinder());
        }
        receive(c.received, l.get());
        EXPECT_EQ(area->toPlainText(), before + QString::fromUtf8(c.appended));
        EXPECT_EQ(bar->maximum() > 0, c.after != None);
        if (c.after == Top)
            EXPECT_EQ(bar->value(), 0);
        if (c.after == Middle)
            EXPECT_EQ(bar->value(), middle);
        if (c.after == End)
            EXPECT_EQ(bar->value(), bar->maximum());
        destroy(l);
    }
}

// Each reception appends the text before the field's first NUL: neither the
// padding of a shorter text nor what a peer left behind it.
TEST_F(Logger, AppendsTheTextUpToItsFirstNul)
{
    const QByteArray full(32, 'f');  // the label's whole width
    struct Case {
        const char* name;
        QByteArray received;
        QString appended;
    };
    const std::vector<Case> cases = {
        {"a padded text", "one", "one"},
        {"bytes behind the first NUL", QByteArray("ab\0cd", 5), "ab"},
        {"a full-length text", full, QString::fromLatin1(full)},
        {"an empty text", QByteArray(), ""},
    };
    auto l = logger(label);
    QPlainTextEdit* area = madeArea(l.get());
    ASSERT_NE(area, nullptr);
    QString log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receive({c.received}, l.get());
        log += c.appended;
        EXPECT_EQ(area->toPlainText(), log);
        EXPECT_FALSE(area->toPlainText().contains(QChar(0)));
    }
    destroy(l);
}

TEST_F(Logger, ReplacesTheFieldsWidgetsAndTakesTheirPlaceUntilStopped)
{
    const QList<QWidget*> own = form.formWidgets(label);
    ASSERT_FALSE(own.isEmpty());
    auto l = logger(label);
    QPointer<QPlainTextEdit> area = madeArea(l.get());
    ASSERT_FALSE(area.isNull());
    EXPECT_EQ(l->logBinder()->textEdits().size(), own.size());
    EXPECT_TRUE(area->objectName().endsWith("___FIELDTAG_____WidgetLogger__textArea"));
    EXPECT_TRUE(area->isReadOnly());
    EXPECT_TRUE(area->isVisible());
    for (QWidget* w : own)
        EXPECT_FALSE(w->isVisible() || w->isEnabled());
    EXPECT_FALSE(l->isChanged());

    // Bus start enables the areas (on the GUI thread).
    area->setEnabled(false);
    form.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(form.delivered());
    EXPECT_TRUE(waitFor([&] { return area->isEnabled(); }, 20000));

    l->onStop();
    EXPECT_FALSE(l->isApplied());
    EXPECT_TRUE(area.isNull()) << "the area made is disposed of";
    for (QWidget* w : own)
        EXPECT_TRUE(w->isVisible() && w->isEnabled());
    EXPECT_EQ(label->getUiObjectCount(), static_cast<std::size_t>(form.binders(label).size()) + 0u);
    destroy(l);
}

TEST_F(Logger, AFormTextAreaIsTakenOverAndHandedBackToTheFormsBinder)
{
    const QList<QWidget*> own = form.formWidgets(note);
    ASSERT_EQ(own.size(), 1);
    auto* formArea = qobject_cast<QPlainTextEdit*>(own.front());
    ASSERT_NE(formArea, nullptr);
    const QString style = "color: rgb(0, 128, 0);";
    auto l = logger(note, style);
    EXPECT_EQ(l->getObjectMessageField(), form.binders(note).front());
    EXPECT_EQ(l->logBinder()->textEdits(), QList<QWidget*>{formArea});
    EXPECT_TRUE(formArea->isVisible());
    EXPECT_TRUE(form.formWidgets(note).isEmpty()) << "no longer refreshed by the form";
    EXPECT_EQ(formArea->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(formArea->styleSheet(), style);

    formArea->setPlainText("");
    QByteArray bytes = telemetry("");
    bytes.replace(32, 2, "hi");
    ASSERT_TRUE(form.receive(message, bytes));
    ASSERT_TRUE(form.delivered());
    QCoreApplication::sendPostedEvents(l->logBinder());
    EXPECT_EQ(formArea->toPlainText(), "hi");

    stdoutOf([&] { l->onStop(); });
    EXPECT_EQ(form.formWidgets(note), QList<QWidget*>{formArea});
    EXPECT_EQ(formArea->styleSheet(), style) << "keeps the logger's style";
    destroy(l);
}

TEST_F(Logger, AnEmptyStyleSheetLeavesTheAreasStyleAlone)
{
    const QList<QWidget*> own = form.formWidgets(note);
    ASSERT_EQ(own.size(), 1);
    own.front()->setStyleSheet("font-style: italic;");
    auto l = logger(note);
    EXPECT_EQ(own.front()->styleSheet(), "font-style: italic;");
    destroy(l);

    // The dialog previews what is typed.
    auto dialog = std::make_unique<QWidgetLoggerObject>(message, note, nullptr);
    EXPECT_EQ(dialog->previewArea()->toPlainText(), "hello world");
    dialog->styleSheetEditor()->setPlainText("color: red;");
    EXPECT_EQ(dialog->previewArea()->styleSheet(), "color: red;");
    EXPECT_EQ(dialog->valueof(dialog->styleSheetEditor()), "color: red;");
    EXPECT_EQ(dialog->valueof(dialog->preview()), "");
    EXPECT_FALSE(dialog->setValueof(dialog->preview(), "x"));
    dialog->onAccepted();
    dialog->setValueof(dialog->styleSheetEditor(), "color: blue;");
    dialog->onRejected();
    EXPECT_EQ(dialog->valueof(dialog->styleSheetEditor()), "color: red;");
    stdoutOf([&] { dialog.reset(); });
}

TEST_F(Logger, ApplyingDisabledOnlyTakesItOff)
{
    auto l = logger(label);
    ASSERT_TRUE(l->isApplied());
    l->setAutomationEnabled(false);
    ASSERT_TRUE(l->isChanged());
    stdoutOf([&] { l->onExecute(); });
    EXPECT_FALSE(l->isApplied());
    EXPECT_FALSE(l->isChanged());
    for (QWidget* w : form.formWidgets(label))
        EXPECT_TRUE(w->isVisible() && w->isEnabled());
    // Unchanged and disabled: nothing to do.
    stdoutOf([&] { l->onExecute(); });
    EXPECT_FALSE(l->isApplied());
    destroy(l);
}

TEST_F(Logger, SwitchingTheRecordToAnotherKindAndBackAppliesItAgain)
{
    QAutomationProxy record(form.handler.get(), message, "label", nullptr);
    stdoutOf([&] { ASSERT_TRUE(record.setAutomationType("WidgetLogger")); });
    auto* l = qobject_cast<QWidgetLoggerObject*>(record._automation);
    ASSERT_NE(l, nullptr);
    record.setEnable(true);
    stdoutOf([&] {
        record.apply();
        record.exec();
    });
    ASSERT_TRUE(l->isApplied());

    stdoutOf([&] { ASSERT_TRUE(record.setAutomationType("WidgetSelector")); });
    EXPECT_FALSE(l->isApplied());
    stdoutOf([&] { ASSERT_TRUE(record.setAutomationType("WidgetLogger")); });
    EXPECT_EQ(record._automation, l);
    EXPECT_TRUE(l->isApplied());
    ASSERT_NE(madeArea(l), nullptr);
    EXPECT_TRUE(madeArea(l)->isVisible());

    stdoutOf([&] {
        record.forgetAutomations();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    for (QWidget* w : form.formWidgets(label))
        EXPECT_TRUE(w->isVisible() && w->isEnabled());
}

TEST_F(Logger, ProducerTakesReadOnlyTextFieldsOnly)
{
    struct Case {
        const char* message;
        const char* field;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Telemetry", "label", true}, {"Telemetry", "note", true}, {"Telemetry", "level", false},
        {"Command", "speed", false},  {"Telemetry", "absent", false}, {"Telemetry", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_WidgetLoggerProducer.isValid(form.message(c.message), c.field), c.valid) << c.field;
    EXPECT_FALSE(_WidgetLoggerProducer.isValid(nullptr, "label"));
    EXPECT_TRUE(_WidgetLoggerProducer.isDecorator());
    EXPECT_EQ(_WidgetLoggerProducer.make_new(form.handler.get(), form.message("Command"),
                                             form.field("Command", "speed"), nullptr),
              nullptr);
    std::unique_ptr<QAutomationObject> made(_WidgetLoggerProducer.make_new(form.handler.get(), message, label, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "WidgetLogger");
    stdoutOf([&] { made.reset(); });
}

// ------------------------------------------------ many loggers under a flood

// An interface of `count` received messages, each with one text field.
std::string textMessages(const QString& path, int count)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drevik name=\"Flood\" version=\"1.0\">\n <hilevel>\n";
    for (int i = 0; i < count; ++i)
        xml += "  <message name=\"M" + std::to_string(i) + "\" id=\"" + std::to_string(i + 1) +
               "\" width=\"64\">\n   <field name=\"text\" type=\"string\" offset=\"0\" width=\"64\"/>\n"
               "  </message>\n";
    xml += " </hilevel>\n</drevik>\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.c_str()) != static_cast<qint64>(xml.size()))
        return std::string();
    return path.toStdString();
}

// A logger of the message's text field, applied to the form.
std::unique_ptr<QWidgetLoggerObject> appliedLogger(ICDMessage* m)
{
    auto l = std::make_unique<QWidgetLoggerObject>(m, m->findMessageField("text"), nullptr);
    l->setAutomationEnabled(true);
    l->setValueof(l->styleSheetEditor(), QString());
    stdoutOf([&] { l->onExecute(); });
    return l;
}

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// Fifty loggers, each on a message of its own, while a driver's thread
// receives every message as fast as it can: however many receptions of its
// message come, no logger has more than one call waiting on the GUI thread,
// so memory stays flat however fast the receptions come, the logs are
// written while they come, and each shows its message's last text once they
// stop; the loggers then go cleanly.
TEST(LoggerFlood, FiftyLoggersKeepMemoryFlatAndTheirLogsWritten)
{
    constexpr int kLoggers = 50;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string description = textMessages(folder.filePath("flood.xml"), kLoggers);
    ASSERT_FALSE(description.empty());
    BoundForm form(description);
    ASSERT_TRUE(form.ok);
    std::vector<ICDMessage*> messages;
    std::vector<std::unique_ptr<QWidgetLoggerObject>> loggers;
    std::vector<QPlainTextEdit*> areas;
    for (int i = 0; i < kLoggers; ++i) {
        ICDMessage* m = form.message(("M" + std::to_string(i)).c_str());
        ASSERT_NE(m, nullptr);
        messages.push_back(m);
        loggers.push_back(appliedLogger(m));
        QWidgetLoggerObject* l = loggers.back().get();
        ASSERT_NE(l->logBinder(), nullptr) << i;
        areas.push_back(qobject_cast<QPlainTextEdit*>(l->logBinder()->textEdits().value(0)));
        ASSERT_NE(areas.back(), nullptr) << i;
    }
    QCoreApplication::processEvents();
    // Each logger's calls asked of the GUI thread, and those it has taken:
    // a counter connected after the logger's own slot runs after it, so
    // emitted - taken is at most two per logger (one taken meanwhile).
    std::atomic<long long> emitted{0};
    long long taken = 0;
    for (auto& l : loggers) {
        QICDLoggerObjectMessageField* binder = l->logBinder();
        QObject::connect(binder, &QICDLoggerObjectMessageField::update, binder, [&] { ++emitted; },
                         Qt::DirectConnection);
        QObject::connect(binder, &QICDLoggerObjectMessageField::update, binder, [&] { ++taken; },
                         Qt::QueuedConnection);
    }
    long long mostWaiting = 0;

    // Each text is a reception's number, ended by ';'.
    std::atomic<bool> flooding{true};
    std::atomic<long long> received{0};
    // As fast as the handler delivers them: every few hundred receptions
    // the driver's thread lets the dispatcher catch up, so that what waits
    // is the GUI thread's work, however fast a build's dispatcher is.
    auto flood = [&] {
        for (long long n = 0; flooding.load(); ++n) {
            QByteArray bytes(8, '\0');
            const QByteArray text = QByteArray::number(n % 1000000) + ";";
            bytes.replace(0, text.size(), text);
            form.receive(messages[static_cast<std::size_t>(n % kLoggers)], bytes);
            received.store(n + 1);
            if (n % 500 == 499) {
                const int fenced = form.fence.passed;
                form.handler->sendICDEvent(Fence::kEvent);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (form.fence.passed <= fenced && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    };
    std::thread driver(flood);
    // The GUI thread serves its events, the resident memory sampled, until
    // `done` or the bound.
    const long long before = residentBytes();
    long long most = before;
    auto serveUntil = [&](const std::function<bool()>& done, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            most = std::max(most, residentBytes());
            mostWaiting = std::max(mostWaiting, emitted.load() - taken);
        }
        return true;
    };
    std::vector<int> writes(kLoggers, 0);
    std::vector<int> lengths(kLoggers, 0);
    const auto floodEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    serveUntil(
        [&] {
            for (int i = 0; i < kLoggers; ++i) {
                const int length = areas[i]->toPlainText().size();
                writes[i] += length != lengths[i];
                lengths[i] = length;
            }
            return std::chrono::steady_clock::now() > floodEnd;
        },
        std::chrono::seconds(60));
    flooding.store(false);
    driver.join();
    for (int i = 0; i < kLoggers; ++i)
        EXPECT_GE(writes[i], 2) << "log " << i << " was not written while the receptions came";

    // Once they stop and are delivered, each log ends with its message's
    // last text.
    const int fenced = form.fence.passed;
    form.handler->sendICDEvent(Fence::kEvent);
    const long long last = received.load() - 1;
    const bool drained = serveUntil([&] { return form.fence.passed > fenced; }, std::chrono::seconds(60)) &&
                         serveUntil(
                             [&] {
                                 for (int i = 0; i < kLoggers; ++i) {
                                     const long long n = last - ((last - i) % kLoggers + kLoggers) % kLoggers;
                                     const QString text = QString::number(n % 1000000) + ";";
                                     if (n >= 0 && !areas[i]->toPlainText().endsWith(text))
                                         return false;
                                 }
                                 return true;
                             },
                             std::chrono::seconds(60));
    std::printf("[ figure   ] %lld receptions; resident memory grew by %.1f MB at most; %lld calls waited at most\n",
                received.load(), (most - before) / 1e6, mostWaiting);
    EXPECT_GT(received.load(), kLoggers * 10);
    EXPECT_LE(mostWaiting, 2 * kLoggers);
    EXPECT_TRUE(drained) << "the logs did not show the last receptions";
    // Unbounded, each reception would queue a call per logger: gigabytes.
    // AddressSanitizer keeps freed memory aside (up to 256 MB) before reuse.
#if defined(__SANITIZE_ADDRESS__)
    const long long keptAside = 256LL << 20;
#else
    const long long keptAside = 0;
#endif
    EXPECT_LT(most - before, 400LL * 1000 * 1000 + keptAside);

    // The loggers go while receptions still come, with calls of theirs
    // waiting: none reaches them afterwards.
    flooding.store(true);
    std::thread again(flood);
    serveUntil([] { return false; }, std::chrono::seconds(1));
    stdoutOf([&] { loggers.clear(); });
    serveUntil([] { return false; }, std::chrono::seconds(1));
    flooding.store(false);
    again.join();
    ASSERT_TRUE(form.delivered());
    QCoreApplication::processEvents();
}

// Beside fifty loggers, while a driver's thread receives as fast as it can
// with nothing pacing it, the form's other widgets keep the window's refresh
// pace: each shows a new reception of its field at least once a second. The
// loggers' work on the GUI thread and the flood of receptions in the
// handler's queue must not starve the refresh of the rest of the form.
TEST(LoggerFlood, TheOtherWidgetsKeepRefreshingBesideFiftyLoggers)
{
    constexpr int kLoggers = 50;
    constexpr int kOthers = 3;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // M0..M49 get loggers; M50..M52 keep the form's line edits.
    const std::string description = textMessages(folder.filePath("flood.xml"), kLoggers + kOthers);
    ASSERT_FALSE(description.empty());
    BoundForm form(description);
    ASSERT_TRUE(form.ok);
    form.binder->setParentWidgetInterface(form.window.get());
    std::vector<ICDMessage*> messages;
    std::vector<std::unique_ptr<QWidgetLoggerObject>> loggers;
    for (int i = 0; i < kLoggers + kOthers; ++i) {
        ICDMessage* m = form.message(("M" + std::to_string(i)).c_str());
        ASSERT_NE(m, nullptr);
        messages.push_back(m);
        if (i >= kLoggers)
            continue;
        loggers.push_back(appliedLogger(m));
        ASSERT_NE(loggers.back()->logBinder(), nullptr) << i;
    }
    std::vector<QLineEdit*> others;
    for (int i = kLoggers; i < kLoggers + kOthers; ++i) {
        const QList<QWidget*> widgets = form.formWidgets(messages[static_cast<std::size_t>(i)]->findMessageField("text"));
        ASSERT_EQ(widgets.size(), 1) << i;
        others.push_back(qobject_cast<QLineEdit*>(widgets.first()));
        ASSERT_NE(others.back(), nullptr) << i;
    }
    // The bus runs: the form's refresh is paced by its timer.
    form.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(form.delivered());
    QCoreApplication::processEvents();

    // Round the messages, each text the reception's number, faster than
    // the handler delivers them: thousands wait in its queue all along
    // (held at a few thousand, so that the test's memory stays small).
    std::atomic<bool> flooding{true};
    std::atomic<long long> received{0};
    std::thread driver([&] {
        for (long long n = 0; flooding.load(); ++n) {
            if (n % 256 == 0)
                while (form.handler->waitingCount() > 4000 && flooding.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            QByteArray bytes(8, '\0');
            const QByteArray text = QByteArray::number(n % 10000000);
            bytes.replace(0, text.size(), text);
            form.receive(messages[static_cast<std::size_t>(n % (kLoggers + kOthers))], bytes);
            received.store(n + 1);
        }
    });
    // The GUI thread serves its events; every 100 ms the other widgets are
    // read, as a user would look at them.
    using Clock = std::chrono::steady_clock;
    std::vector<QString> shown(kOthers);
    std::vector<Clock::time_point> changed(kOthers, Clock::now());
    std::vector<Clock::duration> longest(kOthers, Clock::duration::zero());
    std::vector<int> changes(kOthers, 0);
    const auto end = Clock::now() + std::chrono::seconds(4);
    auto nextLook = Clock::now();
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto now = Clock::now();
        if (now < nextLook)
            continue;
        nextLook = now + std::chrono::milliseconds(100);
        for (int k = 0; k < kOthers; ++k) {
            const QString text = others[static_cast<std::size_t>(k)]->text();
            longest[k] = std::max(longest[k], now - changed[k]);
            if (text != shown[k]) {
                shown[k] = text;
                changed[k] = now;
                ++changes[k];
            }
        }
    }
    flooding.store(false);
    driver.join();
    const auto now = Clock::now();
    for (int k = 0; k < kOthers; ++k)
        longest[k] = std::max(longest[k], now - changed[k]);
    std::printf("[ figure   ] %lld receptions in 4 s; the other widgets changed", received.load());
    for (int k = 0; k < kOthers; ++k)
        std::printf(" %d (longest %lld ms without)", changes[k],
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest[k]).count()));
    std::printf("\n");
    for (int k = 0; k < kOthers; ++k)
        EXPECT_LE(longest[k], std::chrono::seconds(1)) << "widget " << k << " changed " << changes[k] << " times";
    ASSERT_TRUE(form.delivered());
    stdoutOf([&] { loggers.clear(); });
    QCoreApplication::processEvents();
}

// Each logger looks at its own message's receptions only, so fifty of them
// do not slow the delivery of the interface's receptions: beside a twin
// interface without loggers, fed the same receptions at the pace the twin
// delivers them, the handler with the loggers keeps up too, and its queue
// stays short. Were each reception delivered to every logger, as many events
// as were sent would soon wait there (and the memory they take grow without
// bound for as long as the flood lasted).
TEST(LoggerFlood, FiftyLoggersLeaveTheHandlersPaceAsItIsWithout)
{
    constexpr int kLoggers = 50;
    constexpr int kOthers = 50;
    constexpr long long kReceptions = 200000;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // M0..M49 get loggers in one twin; M50..M99 are the interface's others.
    const std::string description = textMessages(folder.filePath("flood.xml"), kLoggers + kOthers);
    ASSERT_FALSE(description.empty());
    BoundForm logged(description);
    BoundForm twin(description);
    ASSERT_TRUE(logged.ok && twin.ok);
    std::vector<std::pair<ICDMessage*, ICDMessage*>> messages;  // each in both twins
    for (int i = 0; i < kLoggers + kOthers; ++i) {
        const std::string name = "M" + std::to_string(i);
        messages.emplace_back(logged.message(name.c_str()), twin.message(name.c_str()));
        ASSERT_TRUE(messages.back().first && messages.back().second) << name;
    }
    std::vector<std::unique_ptr<QWidgetLoggerObject>> loggers;
    for (int i = 0; i < kLoggers; ++i) {
        loggers.push_back(appliedLogger(messages[static_cast<std::size_t>(i)].first));
        ASSERT_NE(loggers.back()->logBinder(), nullptr) << i;
    }
    QCoreApplication::processEvents();

    // As in the interface, most receptions are of the other
    // messages: one in ten is of a logged one.
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mostWaiting{0};
    std::thread driver([&] {
        for (long long n = 0; n < kReceptions; ++n) {
            if (n % 256 == 0) {
                mostWaiting.store(std::max(mostWaiting.load(), logged.handler->waitingCount()));
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (twin.handler->waitingCount() > 1000 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const long long m = n % 10 == 0 ? n / 10 % kLoggers : kLoggers + n % kOthers;
            QByteArray bytes(8, '\0');
            const QByteArray text = QByteArray::number(n);
            bytes.replace(0, text.size(), text);
            logged.receive(messages[static_cast<std::size_t>(m)].first, bytes);
            twin.receive(messages[static_cast<std::size_t>(m)].second, bytes);
        }
        done.store(true);
    });
    // The GUI thread writes the logs meanwhile.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done.load() && std::chrono::steady_clock::now() < bound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    driver.join();
    std::printf("[ figure   ] %lld receptions; at most %zu events waited beside the loggers\n", kReceptions,
                mostWaiting.load());
    EXPECT_LT(mostWaiting.load(), static_cast<std::size_t>(kReceptions / 10));
    // The loggers are still written: each shows its message's last text.
    ASSERT_TRUE(logged.delivered());
    QCoreApplication::processEvents();
    const long long lastLogged = (kReceptions - 1) / 10;  // the last reception of a logged message, tenths
    for (int i = 0; i < kLoggers; ++i) {
        const long long n = (lastLogged - (lastLogged - i) % kLoggers) * 10;
        auto* area = qobject_cast<QPlainTextEdit*>(loggers[static_cast<std::size_t>(i)]->logBinder()->textEdits().value(0));
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(area->toPlainText().endsWith(QString::number(n))) << i;
    }
    stdoutOf([&] { loggers.clear(); });
    QCoreApplication::processEvents();
}


}  // namespace

