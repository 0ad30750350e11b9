// The control panel over a real handler, form and bus object with the
// recording fake driver: construction, the bus buttons, commit and revert,
// aperiodic send, the event table and the counters.

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <chrono>
#include <sstream>
#include <thread>

#include "ICDMessageMetaType.h"
#include "KxBusConfigDialog.h"
#include "PanelFixture.h"
#include "QICDObjectMessage.h"
#include "messageEventHandler.h"
#include "tabPressHandler.h"

namespace {

using paneltest::PanelFixture;

QStringList texts(QMenu* menu)
{
    QStringList t;
    if (menu)
        for (QAction* a : menu->actions())
            t << a->text();
    return t;
}

QList<int> dataOf(QMenu* menu)
{
    QList<int> d;
    for (QAction* a : menu->actions())
        d << a->data().toInt();
    return d;
}

// Captures what is written to the standard error stream.
struct CaptureStderr {
    CaptureStderr() : previous(std::cerr.rdbuf(text.rdbuf())) {}
    ~CaptureStderr() { std::cerr.rdbuf(previous); }
    std::ostringstream text;
    std::streambuf* previous;
};

class Panel : public PanelFixture {
protected:
    QToolButton* button(const char* name) { return child<QToolButton>(name); }
    QAction* menuEntry(const char* buttonName, const QString& text)
    {
        for (QAction* a : button(buttonName)->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    ICDMessage* message(const char* name) { return handler->findMessage(name); }
    void startBus()
    {
        button("play_toolButton")->click();
        settle();
        ASSERT_TRUE(bus->isStarted());
    }
};

TEST_F(Panel, StartsStoppedWithItsMenusAndFilters)
{
    EXPECT_EQ(driver.stopCalls(), 0);  // the driver had not started: nothing to stop
    EXPECT_EQ(item.items, std::vector<ICDUiObject*>{panel.get()});
    EXPECT_FALSE(button("play_toolButton")->isChecked());
    EXPECT_TRUE(button("stop_toolButton")->isChecked());
    EXPECT_FALSE(button("config_toolButton")->isChecked());
    EXPECT_TRUE(child<QWidget>("status_toolButton")->isEnabled());
    EXPECT_FALSE(button("status_toolButton")->isChecked());
    EXPECT_FALSE(child<QWidget>("widget_commitrevert")->isEnabled());
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("revert_toolButton")->isEnabled());
    EXPECT_FALSE(button("error_inject_toolButton")->isEnabled());  // stopped bus
    EXPECT_EQ(button("commit_toolButton")->defaultAction(), child<QAction>("actionCommitChanges"));
    EXPECT_EQ(button("play_toolButton")->defaultAction(), child<QAction>("actionBusStart"));

    EXPECT_EQ(button("log_toolButton")->text(), "Logging");
    QMenu* logMenu = button("log_toolButton")->menu();
    EXPECT_EQ(texts(logMenu), (QStringList{"Log Error Only", "Log Changes Only", "Log Continuosly"}));
    EXPECT_EQ(dataOf(logMenu), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(child<QAction>("actionLog3")->isChecked());

    QMenu* injectMenu = button("error_inject_toolButton")->menu();
    EXPECT_EQ(texts(injectMenu), (QStringList{"...", "Drop", "Corrupt"}));
    EXPECT_EQ(dataOf(injectMenu), (QList<int>{-1, 0, 1}));

    // Request-type and aperiodic messages only, in table order.
    QMenu* sendMenu = button("send_async_toolButton")->menu();
    EXPECT_EQ(texts(sendMenu), (QStringList{"Telemetry", "Command"}));
    for (QAction* a : sendMenu->actions())
        EXPECT_TRUE(a->isCheckable());
    EXPECT_EQ(sendMenu->actions()[1]->data().value<ICDMessage*>(), message("Command"));

    // Frames found by the naming scheme get their filter; the periodic one none.
    QWidget* form = binder->getUi();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), child<QWidget>("widget_icd"));
    for (const char* name : {"Telemetry", "Command", "Status"}) {
        SCOPED_TRACE(name);
        int frames = 0, filters = 0;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (w->objectName().startsWith(QString(name) + "___MESSAGETAG___")) {
                ++frames;
                filters += w->findChildren<messageEventHandler*>(QString(), Qt::FindDirectChildrenOnly).size();
            }
        EXPECT_GT(frames, 0);
        EXPECT_EQ(filters, std::string(name) == "Status" ? 0 : frames);
    }

    // Every tab bar lists its tabs in a menu that switches them.
    const QList<QTabWidget*> tabWidgets = form->findChildren<QTabWidget*>();
    ASSERT_FALSE(tabWidgets.isEmpty());
    for (QTabWidget* tabs : tabWidgets) {
        ASSERT_EQ(tabs->tabBar()->findChildren<tabPressHandler*>().size(), 1);
        auto* menu = tabs->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), "Select");
        QStringList tabTexts;
        for (int i = 0; i < tabs->count(); ++i)
            tabTexts << tabs->tabText(i);
        EXPECT_EQ(texts(menu), tabTexts);
        menu->actions().last()->trigger();
        EXPECT_EQ(tabs->currentIndex(), tabs->count() - 1);
    }
    EXPECT_EQ(dialogs.askedCount(), 0u);
}

class PanelWithoutInjections : public Panel {
    std::vector<std::string> injections() override { return {}; }
};

// A hand-made form whose frame names several messages can claim: two names
// of one identifier, a name holding the frame tag, frames inside frames.
class PanelOverClaimedNames : public Panel {
    QString descriptionSource() override { return TEST_DATA_DIR "/names.xml"; }
    void prepareForm(const QString& uiFile) override
    {
        QFile form(uiFile);
        ASSERT_TRUE(form.open(QIODevice::WriteOnly));
        form.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
                   "<widget class=\"QWidget\" name=\"root\">\n"
                   "<property name=\"whatsThis\"><string>2.0</string></property>\n"
                   "<widget class=\"QFrame\" name=\"A___MESSAGETAG___\">\n"
                   "<widget class=\"QFrame\" name=\"A_B___MESSAGETAG___inner\"/>\n"
                   "</widget>\n"
                   "<widget class=\"QFrame\" name=\"A_B___MESSAGETAG___x\"/>\n"
                   "<widget class=\"QFrame\" name=\"A___MESSAGETAG___B___MESSAGETAG___\"/>\n"
                   "<widget class=\"QLabel\" name=\"A___MESSAGETAG___label\"/>\n"
                   "<widget class=\"QFrame\" name=\"P___MESSAGETAG___\"/>\n"
                   "<widget class=\"QFrame\" name=\"zA___MESSAGETAG___\"/>\n"
                   "</widget>\n</ui>\n");
    }
};

// Every widget whose name begins with a menu message's identifier and the
// frame tag gets that message's filter, in table order; every widget holding
// the tag is bound as a frame of the first message in table order that
// claims it: what comparing each name with each identifier gives.
TEST_F(PanelOverClaimedNames, FiltersAndFramesFollowTheNamingRules)
{
    const QString tag = "___MESSAGETAG___";
    std::vector<ICDMessage*> messages;
    for (unsigned int i = 0; i < handler->size(); ++i)
        messages.push_back(handler->getMessage(i));
    auto claims = [&](ICDMessage* m, QWidget* w) {
        return w->objectName().startsWith(QString::fromStdString(m->getUiIdentifierName()) + tag);
    };
    QStringList menuNames;
    for (ICDMessage* m : messages)
        if (m->isRequestType() || !m->isPeriodic())
            menuNames << QString::fromStdString(m->getName());
    EXPECT_EQ(menuNames.size(), 4);
    EXPECT_EQ(texts(button("send_async_toolButton")->menu()), menuNames);

    QWidget* form = binder->getUi();
    ASSERT_NE(form, nullptr);
    QMap<ICDMessage*, QList<QWidget*>> framesOf;
    for (QICDObjectMessage* m : binder->findChildren<QICDObjectMessage*>())
        framesOf[m->getMessage()] = m->frames;
    QMap<ICDMessage*, QList<QWidget*>> expectedFrames;
    int twice = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        SCOPED_TRACE(w->objectName().toStdString());
        QStringList expected, filtered;
        for (ICDMessage* m : messages)
            if (claims(m, w) && (m->isRequestType() || !m->isPeriodic()))
                expected << "Select " + QString::fromStdString(m->getName());
        // Each filter adds its message's "Select <name>" action to the widget.
        for (QAction* a : w->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (a->text().startsWith("Select ") && !a->text().startsWith("Select and "))
                filtered << a->text();
        EXPECT_EQ(filtered, expected);
        EXPECT_EQ(w->findChildren<messageEventHandler*>(QString(), Qt::FindDirectChildrenOnly).size(),
                  expected.size());
        twice += expected.size() == 2;
        if (!w->objectName().contains(tag))
            continue;
        for (ICDMessage* m : messages)
            if (claims(m, w)) {
                expectedFrames[m] << w;
                break;
            }
    }
    EXPECT_EQ(twice, 3);
    for (ICDMessage* m : messages)
        EXPECT_EQ(framesOf.value(m), expectedFrames.value(m)) << m->getName();
    // A's third candidate is claimed first by the message named with the tag.
    EXPECT_EQ(framesOf.value(message("A")).size(), 2);
    EXPECT_EQ(framesOf.value(message("A___MESSAGETAG___B")).size(), 1);
}

TEST_F(PanelWithoutInjections, KeepsTheInjectionButtonDisabled)
{
    EXPECT_EQ(button("error_inject_toolButton")->menu(), nullptr);
    EXPECT_FALSE(button("error_inject_toolButton")->isEnabled());
    // Through starts, stops and refreshes it stays disabled.
    for (int round = 0; round < 2; ++round) {
        startBus();
        EXPECT_FALSE(button("error_inject_toolButton")->isEnabled());
        panel->update();
        settle();
        EXPECT_FALSE(button("error_inject_toolButton")->isEnabled());
        button("stop_toolButton")->click();
        settle();
        EXPECT_FALSE(button("error_inject_toolButton")->isEnabled());
    }
    EXPECT_FALSE(button("error_inject_toolButton")->isCheckable() && button("error_inject_toolButton")->isChecked());
}

TEST_F(Panel, BusButtonsStartAndStop)
{
    startBus();
    EXPECT_EQ(driver.startCalls(), 1);
    EXPECT_TRUE(button("play_toolButton")->isChecked());
    EXPECT_FALSE(button("stop_toolButton")->isChecked());
    EXPECT_TRUE(button("status_toolButton")->isChecked());
    EXPECT_TRUE(child<QWidget>("widget_commitrevert")->isEnabled());
    EXPECT_TRUE(button("error_inject_toolButton")->isEnabled());

    button("stop_toolButton")->click();
    settle();
    EXPECT_FALSE(bus->isStarted());
    EXPECT_FALSE(button("play_toolButton")->isChecked());
    EXPECT_TRUE(button("stop_toolButton")->isChecked());
    EXPECT_FALSE(button("status_toolButton")->isChecked());
    EXPECT_FALSE(child<QWidget>("widget_commitrevert")->isEnabled());
}

TEST_F(Panel, AFailedStartShowsTheNotificationAndTurnsTheLedRed)
{
    driver.setStartResult(false);
    handler->OnBusError("no bus here", BUS_ERROR_LOW);
    settle();
    const std::size_t before = dialogs.askedCount();
    button("play_toolButton")->click();
    settle();
    const auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().icon, QMessageBox::Critical);
    EXPECT_EQ(asked.back().title, QCoreApplication::applicationName() + " Error");
    EXPECT_EQ(asked.back().text, "no bus here");
    EXPECT_EQ(asked.back().buttons, QMessageBox::Ok);
    EXPECT_FALSE(child<QWidget>("status_toolButton")->isEnabled());

    // The next successful call brings it back.
    driver.setStartResult(true);
    startBus();
    EXPECT_TRUE(child<QWidget>("status_toolButton")->isEnabled());
}

// Runs the configure button with the dialog answered by `answer`.
class PanelConfigure : public Panel {
protected:
    void configure(std::function<void(KxBusConfigDialog*)> answer)
    {
        auto* poll = new QTimer();
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, answer] {
            auto* dialog = qobject_cast<KxBusConfigDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        });
        poll->start();
        button("config_toolButton")->click();
        settle();
    }
    static QPushButton* dialogButton(KxBusConfigDialog* d, QDialogButtonBox::StandardButton which)
    {
        return d->findChild<QDialogButtonBox*>()->button(which);
    }
};

TEST_F(PanelConfigure, StopsStaysStoppedAndReloadsOnlyWhenAccepted)
{
    struct Case {
        const char* name;
        bool apply;
    };
    for (const Case c : {Case{"close", false}, Case{"apply", true}}) {
        SCOPED_TRACE(c.name);
        startBus();
        const std::size_t loads = driver.loadedFiles().size();
        const std::size_t configured = recorder.count(ICD_EVENT_ONBUSCONFIGURED);
        bool stoppedWhileOpen = false;
        configure([&](KxBusConfigDialog* d) {
            stoppedWhileOpen = !bus->isStarted();
            if (c.apply) {
                QLineEdit* rate = d->findChild<QLineEdit*>();
                rate->selectAll();
                rate->insert("250");  // as typed
                dialogs.answerButton(QMessageBox::Yes);
                dialogButton(d, QDialogButtonBox::Apply)->click();
            } else {
                dialogButton(d, QDialogButtonBox::Close)->click();
            }
        });
        EXPECT_TRUE(stoppedWhileOpen);
        EXPECT_FALSE(bus->isStarted());
        EXPECT_TRUE(button("stop_toolButton")->isChecked());
        EXPECT_FALSE(button("config_toolButton")->isChecked());
        EXPECT_FALSE(button("play_toolButton")->isChecked());
        EXPECT_EQ(recorder.count(ICD_EVENT_ONBUSCONFIGURED), configured + (c.apply ? 1 : 0));
        const auto loaded = driver.loadedFiles();
        ASSERT_EQ(loaded.size(), loads + (c.apply ? 1 : 0));
        EXPECT_EQ(loaded.back(), description.toStdString());
        EXPECT_EQ(bus->getXMLConfig(), description.toStdString());
    }
    QFile f(description);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("rate=\"250\""));
}

TEST_F(Panel, PendingChangesSwitchCommitRevertAndSend)
{
    startBus();
    auto enabled = [&] {
        return std::make_tuple(button("commit_toolButton")->isEnabled(), button("revert_toolButton")->isEnabled(),
                               button("send_async_toolButton")->isEnabled());
    };
    EXPECT_EQ(enabled(), std::make_tuple(false, false, true));
    // A field edit (a real pending value: the refresh withdraws an offer
    // with nothing pending behind it).
    ICDGenericMessageField* setpoint = message("Command")->getMessageField(0);
    ASSERT_TRUE(setpoint->set(std::string("3")));
    settle();
    EXPECT_EQ(enabled(), std::make_tuple(true, true, false));
    // A commit or revert round withdraws it, whoever raised it; the end of a
    // round raised while the value is still pending (a start's, say) leaves
    // it offered.
    struct Row {
        unsigned int event;
        bool offered;
    };
    for (const Row row : {Row{ICD_EVENT_ONCHANGESREVERTED, true}, Row{ICD_EVENT_ONCHANGESCOMMITTED, true},
                          Row{ICD_EVENT_COMMITCHANGES, false}, Row{ICD_EVENT_REVERTCHANGES, false}}) {
        SCOPED_TRACE(row.event);
        ASSERT_TRUE(setpoint->set(std::to_string(row.event % 100)));
        settle();
        EXPECT_EQ(enabled(), std::make_tuple(true, true, false));
        handler->sendICDEvent(row.event);
        settle();
        EXPECT_EQ(enabled(), std::make_tuple(row.offered, row.offered, !row.offered));
    }
}

// Commit and Revert are offered exactly while a transmit value is pending,
// through every kind of change, and the handler says the same.
TEST_F(Panel, TheCommitBarFollowsWhatIsPendingThroughEveryKindOfChange)
{
    startBus();
    ICDGenericMessageField* setpoint = message("Command")->getMessageField(0);
    ICDGenericMessageField* state = message("Status")->getMessageField(0);
    unsigned char level = 5;
    struct Row {
        const char* what;
        std::function<void()> act;
        bool offered;
    };
    const Row rows[] = {
        {"a transmit field set", [&] { ASSERT_TRUE(setpoint->set(std::string("3"))); }, true},
        {"a commit round", [&] { handler->sendICDEvent(ICD_EVENT_COMMITCHANGES); }, false},
        {"two fields of two messages set", [&] {
             ASSERT_TRUE(setpoint->set(std::string("4")));
             ASSERT_TRUE(state->set(std::string("9")));
         }, true},
        {"one of them committed alone, then a refresh",
         [&] {
             EXPECT_TRUE(message("Command")->commitSingleField(setpoint));
             handler->sendICDEvent(ICD_EVENT_UPDATEUI);
         },
         true},
        {"the other committed alone, then a refresh",
         [&] {
             EXPECT_TRUE(message("Status")->commitSingleField(state));
             handler->sendICDEvent(ICD_EVENT_UPDATEUI);
         },
         false},
        {"a set, then a commit that fails", [&] {
             ASSERT_TRUE(setpoint->set(std::string("6")));
             item.commitResult = 20;
             child<QAction>("actionCommitChanges")->trigger();
         }, true},
        {"a revert round", [&] { handler->sendICDEvent(ICD_EVENT_REVERTCHANGES); }, false},
        {"a reception, then a refresh",
         [&] {
             EXPECT_TRUE(handler->OnMessageReceive(11, &level, 1));
             handler->sendICDEvent(ICD_EVENT_UPDATEUI);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        settle();
        EXPECT_EQ(button("commit_toolButton")->isEnabled(), row.offered);
        EXPECT_EQ(button("revert_toolButton")->isEnabled(), row.offered);
        EXPECT_EQ(handler->anyTransmitFieldPending(), row.offered);
    }
}

// A value set and committed while the bus is stopped (the commit answers 2)
// stays pending through the start: the start's end-of-round event (after a
// first start or a configuration) leaves Commit and Revert offered, and so
// does a start whose queue emptying took the field's change. A Resend then
// sends what the form shows.
TEST_F(Panel, AValuePendingThroughAStartStaysOfferedAndResendSendsWhatTheFormShows)
{
    ICDGenericMessageField* setpoint = message("Command")->getMessageField(0);
    struct Row {
        const char* what;
        bool changeHeard;  // the field's change is delivered before the start
    };
    const Row rows[] = {{"set before the start", true}, {"change emptied by the start", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        button("stop_toolButton")->click();
        settle();
        ASSERT_TRUE(setpoint->set(std::string(row.changeHeard ? "3" : "4")));
        if (!row.changeHeard)
            handler->discardQueuedEvents();  // as the start's emptying of the queue
        item.commitResult = 2;  // the interface is not started
        child<QAction>("actionCommitChanges")->trigger();
        settle();
        ASSERT_TRUE(item.start());
        handler->sendICDEvent(ICD_EVENT_ONCHANGESCOMMITTED);  // as the interface item's start
        settle();
        EXPECT_TRUE(button("commit_toolButton")->isEnabled());
        EXPECT_TRUE(button("revert_toolButton")->isEnabled());
        EXPECT_FALSE(button("send_async_toolButton")->isEnabled());

        menuEntry("send_async_toolButton", "Command")->trigger();
        const std::size_t sends = driver.sent().size();
        QMetaObject::invokeMethod(panel.get(), "onSendAperiodicMessage");
        settle();
        ASSERT_TRUE(driver.waitForSends(sends + 1));
        EXPECT_EQ(driver.sent().back().id, 1);
        EXPECT_EQ(driver.sent().back().bytes, std::vector<unsigned char>{static_cast<unsigned char>(
                                                  row.changeHeard ? 3 : 4)});
        EXPECT_FALSE(button("commit_toolButton")->isEnabled());
        EXPECT_FALSE(handler->anyTransmitFieldPending());
    }
}

TEST_F(Panel, CommitRaisesTheEndOfRoundOnlyOnSuccess)
{
    startBus();
    for (int result : {0, 2, 20}) {
        SCOPED_TRACE(result);
        item.commitResult = result;
        const std::size_t before = recorder.count(ICD_EVENT_ONCHANGESCOMMITTED);
        child<QAction>("actionCommitChanges")->trigger();
        settle();
        EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESCOMMITTED), before + (result == 0 ? 1 : 0));
    }
    EXPECT_EQ(item.commits, 3);
}

TEST_F(Panel, RevertDropsPendingValuesOrWritesItsError)
{
    startBus();  // the first start commits the initial values
    ICDMessage* command = message("Command");
    ICDGenericMessageField* setpoint = command->getMessageField(0);
    const std::string committed = setpoint->get();
    ASSERT_TRUE(setpoint->set(99u));
    ASSERT_EQ(setpoint->get(), "99");
    {
        CaptureStderr err;
        child<QAction>("actionRevertChanges")->trigger();
        settle();
        EXPECT_EQ(err.text.str(), "");
    }
    EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESREVERTED), 1u);
    EXPECT_EQ(setpoint->get(), committed);

    // A message whose committed bytes no longer decode: its error is written
    // and no end-of-round event goes out.
    auto* broken = new ICDMessage(40, "Broken", 8, false, false);
    struct Undecodable : ICDNumericMessageField<unsigned int> {
        Undecodable() : ICDNumericMessageField<unsigned int>(0, 8, "x", 0, 10, 1, 0, false) {}
        bool unpack(ICDRawData) override { return false; }
    };
    auto* undecodable = new Undecodable;
    broken->addMessageField(undecodable);
    ASSERT_TRUE(handler->addMessage(broken));
    ASSERT_TRUE(undecodable->set(5u));  // only pending values are decoded again
    CaptureStderr err;
    child<QAction>("actionRevertChanges")->trigger();
    settle();
    const std::string line =
        "GuiInterfaceItem:: Error on RevertChanges (error " + std::to_string(broken->getLastRawDataError()) + ")\n";
    const std::string written = err.text.str();
    ASSERT_GE(written.size(), line.size());
    EXPECT_EQ(written.substr(written.size() - line.size()), line);
    EXPECT_NE(broken->getLastRawDataError(), 0);
    EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESREVERTED), 1u);
}

TEST_F(Panel, AperiodicSendOfATransmitAndARequestMessage)
{
    startBus();
    QToolButton* send = button("send_async_toolButton");
    send->click();  // nothing selected: nothing happens
    settle();
    EXPECT_EQ(recorder.count(ICD_EVENT_SENDMESSAGES), 0u);

    menuEntry("send_async_toolButton", "Command")->trigger();
    EXPECT_EQ(send->text(), "Command");
    EXPECT_EQ(send->property("Message").value<ICDMessage*>(), message("Command"));
    EXPECT_TRUE(menuEntry("send_async_toolButton", "Command")->isChecked());
    const std::size_t sends = driver.sent().size();
    send->click();
    settle();
    EXPECT_EQ(recorder.count(ICD_EVENT_SENDMESSAGES), 1u);
    EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESCOMMITTED), 1u);
    ASSERT_TRUE(driver.waitForSends(sends + 1));
    EXPECT_EQ(driver.sent().back().id, 1);
    EXPECT_EQ(driver.sent().back().bytes, std::vector<unsigned char>{7});

    menuEntry("send_async_toolButton", "Telemetry")->trigger();
    EXPECT_FALSE(menuEntry("send_async_toolButton", "Command")->isChecked());
    send->click();
    EXPECT_TRUE(message("Telemetry")->isRequested() || recorder.count(ICD_EVENT_SENDREQUESTS) == 1u);
    settle();
    EXPECT_EQ(recorder.count(ICD_EVENT_SENDREQUESTS), 1u);
    EXPECT_EQ(recorder.count(ICD_EVENT_SENDMESSAGES), 1u);
}

// The event table, called as the dispatcher calls it (the queued work then
// runs at once, on this thread).
TEST_F(Panel, EventTable)
{
    unsigned long seq = 1000000;
    auto deliver = [&](unsigned int event) { return panel->consumeICDEvent(event, ++seq); };
    QWidget* commitBar = child<QWidget>("widget_commitrevert");

    EXPECT_TRUE(deliver(ICD_EVENT_ONBUSSTARTED));
    EXPECT_TRUE(commitBar->isEnabled());
    EXPECT_TRUE(button("play_toolButton")->isChecked());
    EXPECT_TRUE(deliver(ICD_EVENT_ONSTOPREQUEST));
    EXPECT_FALSE(commitBar->isEnabled());
    EXPECT_TRUE(button("stop_toolButton")->isChecked());
    EXPECT_TRUE(deliver(ICD_EVENT_ONBUSSTARTED));

    EXPECT_TRUE(deliver(ICD_EVENT_ONFIELDCHANGED));
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
    EXPECT_TRUE(deliver(ICD_EVENT_ONCHANGESCOMMITTED));
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    // An old sequence number: refused, nothing changes.
    EXPECT_FALSE(panel->consumeICDEvent(ICD_EVENT_ONFIELDCHANGED, 5));
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_TRUE(deliver(ICD_EVENT_ONFIELDCHANGED));
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
    EXPECT_TRUE(deliver(ICD_EVENT_ONCHANGESCOMMITTED));
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());

    EXPECT_TRUE(deliver(ICD_EVENT_ONBUSERRORMEDIUM));
    EXPECT_EQ(child<QStackedWidget>("err_stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(deliver(ICD_EVENT_ONBUSERRORNONE));
    EXPECT_EQ(child<QStackedWidget>("err_stackedWidget")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>("bus_err_cb")->count(), 2);

    for (unsigned int other : {ICD_EVENT_ONBUSCONFIGURED, ICD_EVENT_ONBUSCLOCK, 12345u})
        EXPECT_TRUE(deliver(other));
    EXPECT_EQ(dialogs.askedCount(), 0u);
}

TEST_F(Panel, CountersOnRefresh)
{
    struct Case {
        std::int32_t sent, received;
        int shownSent, shownReceived;
    };
    const Case cases[] = {
        {12, 34, 12, 34},
        {1000000, 1000000000, 999999, 0},
        {2147483647, 2147483647, 0, 147483647},
        {-1, -1, 0, 0},  // no driver answer: the boxes' minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        driver.setCounters(c.sent, c.received, 0);
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        settle();
        EXPECT_EQ(child<QSpinBox>("msgSent")->value(), c.shownSent);
        EXPECT_EQ(child<QSpinBox>("msgRcv")->value(), c.shownReceived);
    }
    // The commit-on-the-fly box follows the item.
    item.commitOnTheFly = true;
    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    settle();
    EXPECT_TRUE(child<QCheckBox>("commit_onthefly_checkBox")->isChecked());
    child<QCheckBox>("commit_onthefly_checkBox")->setChecked(false);
    EXPECT_FALSE(item.commitOnTheFly);

    // A refresh made while the box was on and shown only after the user's
    // click turned it off leaves it off: the click is not undone.
    item.commitOnTheFly = true;
    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    settle();
    ASSERT_TRUE(child<QCheckBox>("commit_onthefly_checkBox")->isChecked());
    const std::size_t fences = recorder.count(kFence);
    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    handler->sendICDEvent(kFence);
    // The dispatcher has made the refresh; the GUI thread has not shown it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder.count(kFence) == fences && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(recorder.count(kFence), fences);
    child<QCheckBox>("commit_onthefly_checkBox")->setChecked(false);  // as a click does (the bus is stopped)
    ASSERT_FALSE(item.commitOnTheFly);
    QCoreApplication::processEvents();
    EXPECT_FALSE(child<QCheckBox>("commit_onthefly_checkBox")->isChecked());
    EXPECT_FALSE(item.commitOnTheFly);
}

TEST_F(Panel, UpdateAppliesTheBusStateAndRefreshes)
{
    driver.setStarted(true);  // started behind the panel's back
    const std::size_t refreshes = recorder.count(ICD_EVENT_UPDATEUI);
    panel->update();
    settle();
    EXPECT_TRUE(button("play_toolButton")->isChecked());
    EXPECT_EQ(recorder.count(ICD_EVENT_UPDATEUI), refreshes + 1);
    panel->hideInterfaceControlWidgets(true);
    EXPECT_TRUE(child<QWidget>("widget_busctrl")->isHidden());
    panel->hideInterfaceControlWidgets(false);
    EXPECT_FALSE(child<QWidget>("widget_errors")->isHidden());
}

class PanelWithoutBus : public Panel {
    bool withBus() override { return false; }
};

TEST_F(PanelWithoutBus, CommitSaysThereIsNoBusLink)
{
    // The construction's stop failed without a bus: the status LED is red.
    EXPECT_FALSE(child<QWidget>("status_toolButton")->isEnabled());
    child<QAction>("actionCommitChanges")->trigger();
    const auto asked = dialogs.asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, "No existing bus link");
    EXPECT_EQ(asked.back().icon, QMessageBox::Critical);
    EXPECT_EQ(item.commits, 0);
}

// A new panel stops the bus, and its form shows the stop as the panel is
// made, before the reactions to the stop's event queued for the GUI thread
// have run (the window then shows with it): the frames of every message but
// the request-type one are disabled, which keeps its frames as the form made
// them. The queued reactions, once run, leave it so.
TEST_F(Panel, TheFormShowsTheStoppedBusAsThePanelIsMade)
{
    QICDObjectHandler formBinder(handler.get(), nullptr);
    formBinder.uiFile = binder->uiFile;
    QWidget formParent;
    ASSERT_TRUE(formBinder.setupUi(&formParent));
    ASSERT_TRUE(formBinder.connectUi());
    const QList<QICDObjectMessage*> messages =
        formBinder.findChildren<QICDObjectMessage*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(messages.size(), 3);
    auto expectFrames = [&](const char* when) {
        for (QICDObjectMessage* m : messages) {
            SCOPED_TRACE(std::string(when) + " " + m->getMessage()->getName());
            ASSERT_FALSE(m->frames.isEmpty());
            for (QWidget* frame : m->frames)
                EXPECT_EQ(frame->isEnabled(), m->getMessage()->isRequestType());
        }
    };
    {
        GuiInterfaceItem second(&formBinder, interfaceItem(), nullptr);
        expectFrames("made");
        settle();
        expectFrames("settled");
    }
    settle();
}

// A panel destroyed while its interface lives on receives nothing more.
TEST_F(Panel, ADestroyedPanelLeavesTheHandlerAndTheItem)
{
    panel.reset();
    EXPECT_TRUE(item.items.empty());
    handler->sendICDEvent(ICD_EVENT_ONBUSERRORHIGH);
    handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    settle();
}

}  // namespace
