// A ramp automation on a whole interface, assembled as the main program
// does: a description read through the Qt layer's factory, the Pennark
// driver library loaded by path and bound to the handler, the generated form
// loaded and bound. The record's ramp drives its field on the driver's clock
// and its steps reach the driver's output file in order; the record is then saved
// into an automations document and read back into a fresh record. Every
// file lives in a temporary folder.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QFile>
#include <QLibrary>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "support/PennarkBench.h"

#include "AutomationsDocument.h"
#include "BuzzerSound.h"
#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "QAutoIncrementObject.h"
#include "QAutomationProxy.h"
#include "QBuzzerObject.h"
#include "ICDUiBuzzerObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "genericBusInterface.h"
#include "xmlparser.h"

namespace {

// Registered on the field after the ramp: notes the value the ramp has just
// given the field at each clock tick (on the dispatcher thread).
class ValueRecorder : public ICDUiObject {
public:
    explicit ValueRecorder(ICDGenericMessageField* field) : _field(field) {}
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq))
            return false;
        if (event == ICD_EVENT_ONBUSCLOCK) {
            std::lock_guard<std::mutex> lock(_lock);
            _values.push_back(_field->get());
        }
        return true;
    }
    std::vector<std::string> values()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _values;
    }

private:
    ICDGenericMessageField* _field;
    std::mutex _lock;
    std::vector<std::string> _values;
};

class RampEndToEnd : public ::testing::Test, protected PennarkBench {
protected:
    RampEndToEnd() : PennarkBench("sarnoth_endtoend_test") {}

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_NO_FATAL_FAILURE(begin());
        countBoxes();
        ASSERT_NO_FATAL_FAILURE(copyDescription("ramp_endtoend.xml"));
        ASSERT_NO_FATAL_FAILURE(writeInput("ramp_input.txt", "# nothing is received\n"));
        output = tmp.filePath("ramp_output.bin");
        ASSERT_NO_FATAL_FAILURE(loadDriverLibrary());
        ASSERT_NO_FATAL_FAILURE(openInterface());
        ASSERT_NO_FATAL_FAILURE(openForm("ramp_endtoend.ui"));
        binder->setParentWidgetInterface(&panel);

        command = handler->findMessage("Command");
        ASSERT_NE(command, nullptr);
        counter = command->findMessageField("counter");
        ASSERT_NE(counter, nullptr);
    }

    void TearDown() override
    {
        stopBus();
        for (QAutomationProxy* r : {record.get(), reread.get()})
            if (r)
                r->forgetAutomations();
        record.reset();
        reread.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (recorder)
            counter->unregisterUiObject(recorder.get());
        closeForm();
        closeInterface();
        finish();
    }

    ICDMessage* command = nullptr;
    ICDGenericMessageField* counter = nullptr;
    std::unique_ptr<QAutomationProxy> record, reread;
    std::unique_ptr<ValueRecorder> recorder;
};

QStringList attributeTexts(QAutomationObject* automation)
{
    QStringList texts;
    for (const auto& a : automation->attributes())
        texts << a.label + "=" + automation->valueof(a.widget);
    return texts;
}

TEST_F(RampEndToEnd, RampDrivesTheFieldOnTheBusClockAndIsSavedAndReadBack)
{
    record = std::make_unique<QAutomationProxy>(handler.get(), command, "counter", nullptr);
    ASSERT_TRUE(record->setAutomationType("AutoIncrement"));
    auto* ramp = static_cast<QAutoIncrementObject*>(record->_automation);
    const std::vector<std::pair<QWidget*, QString>> settings = {{ramp->startBox(), "0"},
                                                                 {ramp->stopBox(), "3"},
                                                                 {ramp->stepBox(), "1"},
                                                                 {ramp->cyclesBox(), "1"}};
    for (const auto& [widget, text] : settings)
        ASSERT_TRUE(ramp->setValueof(widget, text));
    record->setEnable(true);
    record->apply();
    record->exec();
    ASSERT_NE(ramp->engine(), nullptr);
    recorder = std::make_unique<ValueRecorder>(counter);
    counter->registerUiObject(recorder.get());

    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(waitFor([&] { return recorder->values().size() >= 5; }, 20000));
    std::vector<std::string> first = recorder->values();
    first.resize(5);
    EXPECT_EQ(first, (std::vector<std::string>{"1", "2", "3", "0", "1"}));
    // Each step asks for a transmit cycle, which sends what is committed when
    // it runs: on a loaded machine a later tick may have stepped on by then,
    // so a value can be sent twice or skipped. What the driver writes are
    // ramp values only, and the ramp's order shows in them.
    ASSERT_TRUE(waitFor([&] { return holdsInOrder(readFile(output), QByteArray::fromHex("0102030001")); }, 20000))
        << readFile(output).toHex().toStdString();
    for (char byte : readFile(output))
        EXPECT_TRUE(byte >= 0 && byte <= 3) << int(byte);
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);

    // Saved, and read into a fresh record once the first has let its ramp go.
    rapidxml::xml_document<> doc;
    AutomationsDocument::appendRoot(&doc)->append_node(record->pack(&doc));
    const std::string text = AutomationsDocument::toText(doc);
    const QStringList saved = attributeTexts(ramp);
    EXPECT_EQ(saved, (QStringList{"Start=0", "Stop=3", "Step=1", "Clock cycles=1"}));
    record->forgetAutomations();

    ICDUtils::XMLParser parser;
    ASSERT_TRUE(parser.fromstring(text)) << parser._error;
    reread = std::make_unique<QAutomationProxy>(QList<Drevik*>{handler.get()}, nullptr);
    ASSERT_TRUE(reread->unpack(AutomationsDocument::firstRecord(AutomationsDocument::rootOf(parser._doc))))
        << text;
    EXPECT_EQ(reread->_handler, handler.get());
    EXPECT_EQ(reread->_message, command);
    EXPECT_EQ(reread->_field, "counter");
    EXPECT_TRUE(reread->isEnabled());
    EXPECT_EQ(attributeTexts(reread->_automation), saved);
}


// Takes a marker event on the handler: once it has, every event queued
// before it has been handled.
class MarkerSeen : public ICDUiObject {
public:
    static constexpr unsigned int kMarker = 9999;
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (ICDUiObject::consumeICDEvent(event, seq) && event == kMarker)
            seen = true;
        return true;
    }
    std::atomic<bool> seen{false};
};

// A pulse on the same field: a committed value goes out, and the steady
// value follows it on the bus once its clock cycles have passed.
TEST_F(RampEndToEnd, PulseSendsTheSteadyValueAfterACommittedOne)
{
    record = std::make_unique<QAutomationProxy>(handler.get(), command, "counter", nullptr);
    ASSERT_TRUE(record->setAutomationType("Pulse"));
    QAutomationObject* pulse = record->_automation;
    const QList<QAutomationObject::Attribute>& attributes = pulse->attributes();
    ASSERT_EQ(attributes.size(), 2);
    ASSERT_TRUE(pulse->setValueof(attributes[0].widget, "5"));  // Steady
    ASSERT_TRUE(pulse->setValueof(attributes[1].widget, "3"));  // Clock cycles
    record->setEnable(true);
    record->apply();
    record->exec();

    MarkerSeen marker;
    handler->registerUiObject(&marker);
    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    // The user's commit once the first start has been handled (the handler
    // commits the initial values at its first start).
    handler->sendICDEvent(MarkerSeen::kMarker);
    const bool started = waitFor([&] { return marker.seen.load(); }, 20000);
    handler->unregisterUiObject(&marker);
    ASSERT_TRUE(started);
    ASSERT_TRUE(counter->set(std::string("9")));
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(waitFor([&] { return holdsInOrder(readFile(output), QByteArray::fromHex("0905")); }, 20000))
        << readFile(output).toHex().toStdString();
    EXPECT_EQ(readFile(output).right(1), QByteArray::fromHex("05"));
    EXPECT_EQ(counter->get(), "5");
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
}

// At each reception (2300, on the dispatcher thread, before the messages
// take it) notes how often the source was received and the target sent.
class ReceptionRecorder : public ICDUiObject {
public:
    ReceptionRecorder(ICDMessage* source, ICDMessage* target) : _source(source), _target(target) {}
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (ICDUiObject::consumeICDEvent(event, seq) && event == ICD_EVENT_ONRECEIVEDMESSAGE) {
            std::lock_guard<std::mutex> lock(_lock);
            _counts.emplace_back(_source->getMsgReceived(), _target->getMsgSent());
        }
        return true;
    }
    std::vector<std::pair<int, int>> counts()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _counts;
    }

private:
    ICDMessage* _source;
    ICDMessage* _target;
    std::mutex _lock;
    std::vector<std::pair<int, int>> _counts;
};

// A trigger from the request-type message to the transmit one: each
// replayed reception of the source sends the target once.
TEST_F(RampEndToEnd, EachReplayedReceptionOfTheSourceSendsTheTargetOnce)
{
    ICDMessage* telemetry = handler->findMessage("Telemetry");
    ASSERT_NE(telemetry, nullptr);
    // One reception every ten ticks (the other lines are skipped), far
    // apart enough for the trigger's transmit cycle to come between.
    QFile input(tmp.filePath("ramp_input.txt"));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
    input.write("# time tag, identifier, bytes\n0 3 07:00\n");
    for (int i = 0; i < 9; ++i)
        input.write("-\n");
    input.close();
    ASSERT_TRUE(bus->bind(handler.get()));  // the driver opens its input when bound

    record = std::make_unique<QAutomationProxy>(handler.get(), telemetry, "", nullptr);
    ASSERT_TRUE(record->setAutomationType("Trigger"));
    QAutomationObject* trigger = record->_automation;
    ASSERT_EQ(trigger->attributes().size(), 1);
    ASSERT_TRUE(trigger->setValueof(trigger->attributes()[0].widget, "Command"));
    record->setEnable(true);
    record->apply();
    record->exec();

    ReceptionRecorder receptions(telemetry, command);
    handler->registerUiObject(&receptions);
    // The start is handled before the driver runs: it empties the event
    // queue, which would drop the event of an early reception.
    MarkerSeen marker;
    handler->registerUiObject(&marker);
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    handler->sendICDEvent(MarkerSeen::kMarker);
    const bool handled = waitFor([&] { return marker.seen.load(); }, 20000);
    handler->unregisterUiObject(&marker);
    ASSERT_TRUE(handled);
    ASSERT_TRUE(bus->start());
    const bool three = waitFor([&] { return receptions.counts().size() >= 3; }, 20000);
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    handler->unregisterUiObject(&receptions);
    ASSERT_TRUE(three);
    std::vector<std::pair<int, int>> counts = receptions.counts();
    counts.resize(3);
    // At each reception, every earlier one has sent the target once.
    EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_TRUE(readFile(output).startsWith(QByteArray::fromHex("0000"))) << readFile(output).toHex().toStdString();
}

// A buzzer on the request-type message's field: a replayed value that makes
// its expression True sounds the beep, and the field's widget in the loaded
// form takes the style sheet meanwhile and gets its own back after.
TEST_F(RampEndToEnd, ReplayedValueRingsTheBuzzerAndFlashesTheFieldsWidget)
{
    ICDMessage* telemetry = handler->findMessage("Telemetry");
    ASSERT_NE(telemetry, nullptr);
    QFile input(tmp.filePath("ramp_input.txt"));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
    input.write("# time tag, identifier, bytes\n0 3 07:00\n");
    input.close();
    ASSERT_TRUE(bus->bind(handler.get()));  // the driver opens its input when bound

    // The first beep is held until the test has seen the flash.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, released = false;
    std::vector<std::pair<unsigned int, unsigned int>> beeps;
    setBeepFunction([&](unsigned int frequency, unsigned int duration) {
        std::unique_lock<std::mutex> guard(lock);
        beeps.emplace_back(frequency, duration);
        started = true;
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
    });
    auto release = [&] {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    };
    struct Restore {
        ~Restore() { setBeepFunction(nullptr); }
    } restore;

    record = std::make_unique<QAutomationProxy>(handler.get(), telemetry, "level", nullptr);
    ASSERT_TRUE(record->setAutomationType("Buzzer"));
    auto* buzzer = static_cast<QBuzzerObject*>(record->_automation);
    const std::vector<std::pair<QWidget*, QString>> settings = {{buzzer->expressionBox(), "val == 7"},
                                                                 {buzzer->styleSheetBox(), "background: red"},
                                                                 {buzzer->frequencyBox(), "440"},
                                                                 {buzzer->durationBox(), "20"},
                                                                 {buzzer->triggerBox(), "0"}};
    for (const auto& [widget, text] : settings)
        ASSERT_TRUE(buzzer->setValueof(widget, text));
    record->setEnable(true);
    record->apply();
    record->exec();
    ASSERT_NE(buzzer->engine(), nullptr);
    const QList<QWidget*> widgets = buzzer->engine()->widgets();
    ASSERT_FALSE(widgets.isEmpty()) << "the field's widgets are not found in the form";
    QWidget* widget = widgets.first();
    const QString own = widget->styleSheet();

    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    const bool rang = waitFor([&] {
        std::lock_guard<std::mutex> guard(lock);
        return started;
    }, 20000);
    const bool flashed = rang && waitFor([&] { return widget->styleSheet() == "background: red"; }, 20000);
    release();
    ASSERT_TRUE(rang);
    EXPECT_TRUE(flashed) << widget->styleSheet().toStdString();
    EXPECT_TRUE(waitFor([&] { return widget->styleSheet() == own; }, 20000)) << widget->styleSheet().toStdString();
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    record->forgetAutomations();  // no beep after this test
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(beeps.front(), (std::pair<unsigned int, unsigned int>{440, 20}));
}

// Registered on the message after its loop: notes the ticks (counted from
// the first it sees) at which the message became requested.
class RequestRecorder : public ICDUiObject {
public:
    explicit RequestRecorder(ICDMessage* message) : _message(message) {}
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq) || event != ICD_EVENT_ONBUSCLOCK)
            return true;
        ++_tick;
        const bool requested = _message->isRequested();
        if (requested && !_was_requested) {
            std::lock_guard<std::mutex> lock(_lock);
            _ticks.push_back(_tick);
        }
        _was_requested = requested;
        return true;
    }
    std::vector<int> ticks()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _ticks;
    }

private:
    ICDMessage* _message;
    int _tick = 0;                // dispatcher thread only
    bool _was_requested = false;  // dispatcher thread only
    std::mutex _lock;
    std::vector<int> _ticks;
};

// A loop of 5 clock cycles on the aperiodic message: requested every fifth
// tick of the driver's clock, and sent each time.
TEST_F(RampEndToEnd, LoopSendsTheMessageEveryFifthTick)
{
    record = std::make_unique<QAutomationProxy>(handler.get(), command, "", nullptr);
    ASSERT_TRUE(record->setAutomationType("Loop"));
    QAutomationObject* loop = record->_automation;
    ASSERT_EQ(loop->attributes().size(), 1);
    ASSERT_TRUE(loop->setValueof(loop->attributes()[0].widget, "5"));
    record->setEnable(true);
    record->apply();
    record->exec();
    EXPECT_TRUE(command->isPeriodic());
    EXPECT_EQ(command->getUsPeriodTime(), 5u * 20000u);  // five periods of the driver's 20 ms clock

    RequestRecorder requests(command);
    command->registerUiObject(&requests);
    ASSERT_TRUE(bus->start());
    handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    const bool three = waitFor([&] { return requests.ticks().size() >= 3 && readFile(output).size() >= 3; }, 20000);
    bus->stop();
    handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    command->unregisterUiObject(&requests);
    ASSERT_TRUE(three) << readFile(output).toHex().toStdString();
    std::vector<int> ticks = requests.ticks();
    ticks.resize(3);
    EXPECT_EQ(ticks, (std::vector<int>{5, 10, 15}));
    record->forgetAutomations();
    EXPECT_FALSE(command->isPeriodic());
}

}  // namespace
