// The whole Qt layer over the dummy driver, assembled as the main program
// does: a description read through the Qt layer's factory, the Pennark
// library loaded by path and bound to the handler, the generated form loaded
// and bound. The driver replays a recorded file into the received message's
// widgets and writes what the transmit message's widget commits to its
// output file; transmit frames follow the bus state. Every file lives in a
// temporary folder.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../WaitFor.h"
#include "../support/PennarkBench.h"
#include "../support/Fence.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QICDObjectMessage.h"
#include "QICDObjectMessageField.h"
#include "genericBusInterface.h"

namespace {

using VersionFn = std::string (*)();

// What a widget shows, whatever its kind.
QString shown(QWidget* w)
{
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return QString::number(spin->value());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return QString();
}

// The widgets bound to a field.
QList<QWidget*> widgetsOf(ICDGenericMessageField* field)
{
    QList<QWidget*> widgets;
    for (std::size_t i = 0; i < field->getUiObjectCount(); ++i)
        if (auto* b = dynamic_cast<QICDObjectMessageField*>(field->getUiObject(i)))
            widgets += b->getUiList();
    return widgets;
}

// The frames of a message's binder.
QList<QWidget*> framesOf(ICDMessage* message)
{
    for (std::size_t i = 0; i < message->getUiObjectCount(); ++i)
        if (auto* b = dynamic_cast<QICDObjectMessage*>(message->getUiObject(i)))
            return b->frames;
    return {};
}

bool allEnabled(const QList<QWidget*>& frames, bool enabled)
{
    for (QWidget* f : frames)
        if (f->isEnabled() != enabled)
            return false;
    return !frames.isEmpty();
}

class EndToEnd : public ::testing::Test, protected PennarkBench {
protected:
    EndToEnd() : PennarkBench("endtoend_test") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(begin());
        countBoxes();

        // The description and the recorded traffic, side by side. Each record
        // is one reception of Telemetry: level 42, temperature -3.
        ASSERT_NO_FATAL_FAILURE(copyDescription("endtoend.xml"));
        ASSERT_NO_FATAL_FAILURE(writeInput("endtoend_input.txt", "# recorded Telemetry\n0 11 2A:FD\n20 11 2A:FD\n"));
        output = tmp.filePath("endtoend_output.bin");

        ASSERT_NO_FATAL_FAILURE(loadDriverLibrary());
        auto version = reinterpret_cast<VersionFn>(library.resolve("GetGenericDriverAPIVersion"));
        ASSERT_TRUE(version);
        ASSERT_EQ(version(), "$Revision: 122971 $");

        // The interface, as the main program builds it.
        ASSERT_NO_FATAL_FAILURE(openInterface());
        handler->registerUiObject(&fence);

        // Its form, as the main window binds it; the panel gates the refresh.
        ASSERT_NO_FATAL_FAILURE(openForm("endtoend.ui"));
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        binder->setParentWidgetInterface(&panel);

        telemetry = handler->findMessage("Telemetry");
        command = handler->findMessage("Command");
        ASSERT_TRUE(telemetry && command);
    }

    void TearDown() override
    {
        stopBus();
        closeForm();
        if (handler)
            handler->unregisterUiObject(&fence);
        closeInterface(Items::Kept);
        finish();
    }

    // Returns once every event queued before has been delivered.
    void delivered()
    {
        const int before = fence.passed;
        handler->sendICDEvent(Fence::kEvent);
        ASSERT_TRUE(waitFor([&] { return fence.passed > before; }));
    }

    // The bus start and its delivery (the first start commits the initial
    // values, which an edit made before would be lost to).
    void startBus()
    {
        ASSERT_TRUE(bus->start());
        handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        delivered();
    }

    void stopBus()
    {
        bus->stop();
        handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    }

    Fence fence;
    ICDMessage* telemetry = nullptr;
    ICDMessage* command = nullptr;
};

TEST_F(EndToEnd, GeneratedFormIsWrittenBesideTheDescriptionSettings)
{
    EXPECT_TRUE(QFile::exists(binder->uiFile));
    EXPECT_EQ(binder->getUi()->whatsThis(), "2.1");
    for (ICDMessage* m : {telemetry, command})
        EXPECT_EQ(framesOf(m).size(), 1) << m->getName();
}

TEST_F(EndToEnd, ReplayedValuesAppearInTheirWidgetsAfterBusStart)
{
    const QList<QWidget*> level = widgetsOf(telemetry->getMessageField(0));
    const QList<QWidget*> temperature = widgetsOf(telemetry->getMessageField(1));
    ASSERT_FALSE(level.isEmpty());
    ASSERT_FALSE(temperature.isEmpty());

    startBus();
    ASSERT_TRUE(waitFor([&] { return shown(level.front()) == QString("42"); })) << shown(level.front()).toStdString();
    ASSERT_TRUE(waitFor([&] { return shown(temperature.front()) == QString("-3"); })) << shown(temperature.front()).toStdString();
}

TEST_F(EndToEnd, TransmitEditCommittedReachesTheDriverOutput)
{
    const QList<QWidget*> widgets = widgetsOf(command->getMessageField(0));
    ASSERT_EQ(widgets.size(), 1);
    auto* spin = qobject_cast<QSpinBox*>(widgets.front());
    ASSERT_NE(spin, nullptr);

    startBus();
    ASSERT_TRUE(waitFor([&] { return spin->isEnabled(); }));
    const QByteArray before = readFile(output);
    ASSERT_FALSE(before.contains(char(0x3C)));

    spin->setValue(0x3C);  // as the user would: the widget's own signal
    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(waitFor([&] { return readFile(output).endsWith(char(0x3C)); }))
        << "output " << readFile(output).toHex().toStdString() << ", field "
        << command->getMessageField(0)->get();
}

TEST_F(EndToEnd, TransmitFramesAreDisabledAfterBusStopReceiveFramesKeepTheirState)
{
    const QList<QWidget*> tx = framesOf(command);
    const QList<QWidget*> rx = framesOf(telemetry);
    ASSERT_FALSE(tx.isEmpty());
    ASSERT_FALSE(rx.isEmpty());

    startBus();
    ASSERT_TRUE(waitFor([&] { return allEnabled(tx, true); }));
    stopBus();
    ASSERT_TRUE(waitFor([&] { return allEnabled(tx, false); }));
    EXPECT_TRUE(allEnabled(rx, true));
    auto* timer = binder->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(waitFor([&] { return !timer->isActive(); }));
}

}  // namespace
