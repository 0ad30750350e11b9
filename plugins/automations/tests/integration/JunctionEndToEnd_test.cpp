// A junction on a whole interface, assembled as the main program does: a
// description read through the Qt layer's factory, the Pennark driver
// library loaded by path and bound to the handler, the generated form loaded
// and bound. Two 4-bit fields are joined into one field with a spin box in
// the form: replayed receptions show the joined value, a value set in the
// spin box and committed reaches the driver's output file as the two
// inputs' bits, and once stopped the form is back and receptions reach the
// inputs only. Every file lives in a temporary folder.

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLibrary>
#include <QListWidget>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "WaitFor.h"
#include "support/PennarkBench.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "QAutomationProxy.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDFormWriter.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QJunctionMessageFieldObject.h"
#include "genericBusInterface.h"

namespace {

// Counts the bus clock ticks and the finished send rounds the handler
// delivers.
class EventCounter : public ICDUiObject {
public:
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq))
            return false;
        if (event == ICD_EVENT_ONBUSCLOCK)
            ++ticks;
        if (event == ICD_EVENT_ONSENTMESSAGES)
            ++sendRounds;
        return true;
    }
    std::atomic<int> ticks{0};
    std::atomic<int> sendRounds{0};
};

class JunctionEndToEnd : public ::testing::Test, protected PennarkBench {
protected:
    JunctionEndToEnd() : PennarkBench("junction_endtoend_test") {}

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_NO_FATAL_FAILURE(begin());
        failOnDialogs();
        ASSERT_NO_FATAL_FAILURE(copyDescription("junction_endtoend.xml"));
        replay("0 4 5A\n");
        output = tmp.filePath("junction_output.bin");
        ASSERT_NO_FATAL_FAILURE(loadDriverLibrary());
        ASSERT_NO_FATAL_FAILURE(openInterface());
        handler->registerUiObject(&clock);
        ASSERT_NO_FATAL_FAILURE(openForm("junction_endtoend.ui"));

        pair = handler->findMessage("Pair");
        ASSERT_NE(pair, nullptr);
        a = pair->findMessageField("A");
        b = pair->findMessageField("B");
        ASSERT_TRUE(a && b);
    }

    void TearDown() override
    {
        stopBus();
        if (record)
            record->forgetAutomations();
        record.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        closeForm();
        if (handler)
            handler->unregisterUiObject(&clock);
        closeInterface();
        finish();
    }

    // The records the driver replays from its next binding on.
    void replay(const char* records)
    {
        writeInput("junction_input.txt", QByteArray("# time tag, identifier, bytes\n") + records);
    }
    // Starts the bus and waits for two ticks of the driver's clock: a
    // record of the previous binding that was being delivered when the bus
    // stopped has reached the handler by then.
    void startBus()
    {
        const int before = clock.ticks.load();
        ASSERT_TRUE(bus->start());
        handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        ASSERT_TRUE(waitFor([&] { return clock.ticks.load() >= before + 2; }));
    }
    // Stops the bus and binds the driver again: it reads its input afresh
    // and starts a new output file.
    void rebind(const char* records)
    {
        bus->stop();
        handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
        replay(records);
        ASSERT_TRUE(bus->bind(handler.get()));
    }
    // The form shows what the fields hold once refreshed, as the program's
    // refresh does.
    bool refreshedUntil(const std::function<bool()>& condition)
    {
        return waitFor([&] {
            handler->sendICDEvent(ICD_EVENT_UPDATEUI);
            return condition();
        });
    }
    // Commits and sends, and waits until the send round is over: it ends by
    // taking the pending flags of what it sent, so an edit made before then
    // would not be committed.
    void commitAndSend()
    {
        const int before = clock.sendRounds.load();
        handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        ASSERT_TRUE(waitFor([&] { return clock.sendRounds.load() > before; }));
    }
    QWidget* formWidget(const QString& name) { return window->findChild<QWidget*>(name); }
    // Runs a junction x of A and B (0 to 255, weight 1) with that default
    // through an automation record, as the manager runs it.
    void runJunction(const QString& initial, QJunctionMessageFieldObject** made)
    {
        record = std::make_unique<QAutomationProxy>(handler.get(), pair, "", nullptr);
        ASSERT_TRUE(record->setAutomationType("JunctionMessageField"));
        auto* junction = static_cast<QJunctionMessageFieldObject*>(record->_automation);
        const std::vector<std::pair<QString, QString>> texts = {
            {"name", "x"},   {"type", "ushort"},      {"min", "0"},          {"max", "255"},
            {"weight", "1"}, {"offsetvalue", "0"},    {"default", initial}};
        ASSERT_TRUE(junction->setValueof(junction->junctionsList(), "A|B"));
        for (const auto& [label, text] : texts)
            junction->setValueof(junction->editor(label), text);
        record->setEnable(true);
        record->apply();
        record->exec();
        ASSERT_NE(junction->virtualField(), nullptr);
        *made = junction;
    }

    std::unique_ptr<QAutomationProxy> record;
    EventCounter clock;
    ICDMessage* pair = nullptr;
    ICDGenericMessageField* a = nullptr;
    ICDGenericMessageField* b = nullptr;
};

TEST_F(JunctionEndToEnd, TheJoinedFieldReadsWritesAndGoes)
{
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    const QString tag = QString::fromLatin1(QICDFormWriter::FIELD_TAG);
    QWidget* valueOfA = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->objectName().startsWith(object + "A" + tag))
            valueOfA = w;
    ASSERT_NE(valueOfA, nullptr);

    QJunctionMessageFieldObject* junction = nullptr;
    ASSERT_NO_FATAL_FAILURE(runJunction(QString(), &junction));
    ICDGenericMessageField* joined = junction->virtualField();
    auto* spin = qobject_cast<QDoubleSpinBox*>(formWidget(object + "x" + tag + "numeric"));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(valueOfA->isHidden());

    // A replayed record 0x5A: A = 10, B = 5, joined 90.
    startBus();
    ASSERT_TRUE(refreshedUntil([&] { return joined->get() == "90" && spin->value() == 90; }))
        << joined->get() << " / " << spin->value();
    EXPECT_EQ(a->get(), "10");
    EXPECT_EQ(b->get(), "5");

    // Nothing replayed now; the joined field is set from the spin box and
    // committed: first 0, then 90.
    rebind("");
    startBus();
    spin->setValue(0);
    commitAndSend();
    ASSERT_TRUE(waitFor([&] { return readFile(output).endsWith(QByteArray::fromHex("00")); }))
        << readFile(output).toHex().toStdString();
    spin->setValue(90);
    commitAndSend();
    ASSERT_TRUE(waitFor([&] { return holdsInOrder(readFile(output), QByteArray::fromHex("005A")); }))
        << readFile(output).toHex().toStdString() << " joined " << joined->get() << " spin " << spin->value()
        << " pending " << joined->hasPendingChanges() << " bytes " << int(pair->getCommittedBytes()[0]);
    EXPECT_TRUE(readFile(output).endsWith(QByteArray::fromHex("5A")));
    EXPECT_EQ(a->get(), "10");
    EXPECT_EQ(b->get(), "5");

    // Stopped: the form is back, and receptions reach the inputs only.
    record->setEnable(false);
    record->exec();
    EXPECT_EQ(junction->virtualField(), nullptr);
    EXPECT_EQ(pair->size(), 2u);
    EXPECT_FALSE(valueOfA->isHidden());
    EXPECT_EQ(formWidget(object + "x" + tag + "numeric"), nullptr);
    rebind("0 4 C3\n");
    startBus();
    ASSERT_TRUE(waitFor([&] { return a->get() == "3" && b->get() == "12"; })) << a->get() << " " << b->get();
}

// The junction runs once the bus has started, as the plug-in runs it: its
// default is in the inputs' bits and the first frame carries it; a value
// beyond what the inputs carry is refused with a line, and the field, its
// spin box and every later frame keep what the inputs carry.
TEST_F(JunctionEndToEnd, TheDefaultIsTheFirstFrameAndAValueBeyondIsNeverSent)
{
    rebind("");
    startBus();
    QJunctionMessageFieldObject* junction = nullptr;
    ASSERT_NO_FATAL_FAILURE(runJunction("90", &junction));
    ICDGenericMessageField* joined = junction->virtualField();
    EXPECT_EQ(joined->get(), "90");
    EXPECT_EQ(a->get(), "10");
    EXPECT_EQ(b->get(), "5");
    EXPECT_FALSE(joined->hasPendingChanges());
    const QString object = QString::fromStdString(pair->getAbstractObjectName());
    auto* spin = qobject_cast<QDoubleSpinBox*>(
        formWidget(object + "x" + QString::fromLatin1(QICDFormWriter::FIELD_TAG) + "numeric"));
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(refreshedUntil([&] { return spin->value() == 90; })) << spin->value();

    // The next transmit cycle sends the message: its first frame.
    const int before = clock.sendRounds.load();
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(waitFor([&] { return clock.sendRounds.load() > before; }));
    ASSERT_TRUE(waitFor([&] { return !readFile(output).isEmpty(); }));
    EXPECT_EQ(readFile(output).toHex().toStdString(), "5a");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(joined->set("300"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "::set x 300 not in bound: junction 'x' holds 0 to 255\n");
    EXPECT_EQ(joined->get(), "90");
    pair->touch();  // due again, with what the field holds
    commitAndSend();
    ASSERT_TRUE(waitFor([&] { return readFile(output).size() >= 2; })) << readFile(output).toHex().toStdString();
    EXPECT_EQ(readFile(output).toHex().toStdString(), "5a5a");
    ASSERT_TRUE(refreshedUntil([&] { return spin->value() == 90; })) << spin->value();
    EXPECT_EQ(spin->maximum(), 255);
}

}  // namespace
