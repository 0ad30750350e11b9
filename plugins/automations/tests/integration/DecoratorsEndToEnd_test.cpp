// The decorators on a whole interface, assembled as the main program does:
// a description read through the Qt layer's factory, the Pennark driver
// library loaded by path and bound to the handler, the generated form loaded
// and bound, refreshed every 50 ms while the bus runs. The driver replays a
// received message (a text, a count and a bearing, three records in a loop)
// and writes what the transmit message sends to its output file. Every file
// lives in a temporary folder.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "WaitFor.h"
#include "support/PennarkBench.h"
#include "support/Fence.h"

#include "Drevik.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
#include "QICDGeoCoordObject.h"
#include "QICDGeoCoordObjectMessageField.h"
#include "QICDLoggerObjectMessageField.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QWidgetGeoCoordsObject.h"
#include "QWidgetLoggerObject.h"
#include "QWidgetSelectorObject.h"
#include "genericBusInterface.h"

namespace {

const QString kDeg = QString(QChar(0x00B0));

class DecoratorsEndToEnd : public ::testing::Test, protected PennarkBench {
protected:
    DecoratorsEndToEnd() : PennarkBench("decorators_endtoend_test") {}

    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_NO_FATAL_FAILURE(begin());
        countBoxes();
        ASSERT_NO_FATAL_FAILURE(copyDescription("decorators_endtoend.xml"));
        // Status receptions: text, count, bearing (a millionth of a degree
        // per step): "AAA;" 11 12.5, "BBB;" 22 -33.25, "CCC;" 33 45.
        ASSERT_NO_FATAL_FAILURE(writeInput("decorators_input.txt", "# recorded Status\n"
                                                                   "0 3 41:41:41:3B:0B:20:BC:BE:00\n"
                                                                   "20 3 42:42:42:3B:16:30:A5:04:FE\n"
                                                                   "40 3 43:43:43:3B:21:40:A5:AE:02\n"));
        output = tmp.filePath("decorators_output.bin");
        ASSERT_NO_FATAL_FAILURE(loadDriverLibrary());
        ASSERT_NO_FATAL_FAILURE(openInterface());
        handler->registerUiObject(&fence);

        ASSERT_NO_FATAL_FAILURE(openForm("decorators_endtoend.ui"));
        binder->setParentWidgetInterface(&panel);
        window->resize(800, 600);
        window->show();

        status = handler->findMessage("Status");
        command = handler->findMessage("Command");
        ASSERT_TRUE(status && command);
    }

    void TearDown() override
    {
        stopBus();
        ::testing::internal::CaptureStdout();
        decorators.clear();
        ::testing::internal::GetCapturedStdout();
        closeForm();
        if (handler)
            handler->unregisterUiObject(&fence);
        closeInterface();
        finish();
    }

    // Applies a decorator of the form: enabled, its settings taken over.
    template <class D>
    D* decorate(ICDMessage* m, const char* field, const std::vector<std::pair<int, QString>>& settings)
    {
        auto* d = new D(m, m->findMessageField(field), nullptr);
        decorators.emplace_back(d);
        for (const auto& [attribute, value] : settings)
            EXPECT_TRUE(d->setValueof(d->attributes()[attribute].widget, value));
        d->onAccepted();
        d->setAutomationEnabled(true);
        ::testing::internal::CaptureStdout();
        d->onExecute();
        ::testing::internal::GetCapturedStdout();
        return d;
    }

    // The bus start and its delivery (the first start commits the initial
    // values, which an entry made before would be lost to).
    void startBus()
    {
        ASSERT_TRUE(bus->start());
        handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
        const int before = fence.passed;
        handler->sendICDEvent(Fence::kEvent);
        ASSERT_TRUE(waitFor([&] { return fence.passed > before; }, 30000));
    }

    // Returns once every event queued before has been delivered.
    bool delivered()
    {
        const int before = fence.passed;
        handler->sendICDEvent(Fence::kEvent);
        return waitFor([&] { return fence.passed > before; }, 30000);
    }

    Fence fence;
    std::vector<std::unique_ptr<QAutomationObject>> decorators;
    ICDMessage* status = nullptr;
    ICDMessage* command = nullptr;
};

TEST_F(DecoratorsEndToEnd, ReplayedTextsAccumulateInTheLogInOrder)
{
    auto* logger = decorate<QWidgetLoggerObject>(status, "text", {});
    ASSERT_NE(logger->logBinder(), nullptr);
    auto* area = qobject_cast<QPlainTextEdit*>(logger->logBinder()->textEdits().value(0));
    ASSERT_NE(area, nullptr);

    startBus();
    // Receptions handled by one run of the GUI thread append the latest
    // value once, so a loaded machine may skip a record now and then; the
    // replay loops, and a round without a skip shows the order.
    ASSERT_TRUE(waitFor([&] { return area->toPlainText().contains("AAA;BBB;CCC;AAA;"); }, 30000))
        << area->toPlainText().left(200).toStdString();
    const QString log = area->toPlainText();
    ASSERT_EQ(log.size() % 4, 0) << log.toStdString();
    for (int i = 0; i < log.size(); i += 4)
        EXPECT_TRUE(QStringList({"AAA;", "BBB;", "CCC;"}).contains(log.mid(i, 4))) << log.toStdString();
}

TEST_F(DecoratorsEndToEnd, SelectedEntryAndCoordinateEditorShowReplayedValues)
{
    auto* selector = decorate<QWidgetSelectorObject>(status, "count", {{0, "Entry"}});
    auto* geo = decorate<QWidgetGeoCoordsObject>(status, "bearing", {{0, "Longitude"}, {1, "Degrees"}});
    auto* entry = window->findChild<QLineEdit*>(selector->prefix() + "__NEW____entry");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(geo->binder(), nullptr);
    ASSERT_FALSE(geo->binder()->editors().isEmpty());
    QLineEdit* coordinate = geo->binder()->editors().front()->lineEdit();
    ICDGenericMessageField* bearing = status->findMessageField("bearing");

    std::set<QString> counts, bearings;
    bool everPending = false;
    QObject::connect(entry, &QLineEdit::textChanged, [&](const QString& t) { counts.insert(t); });
    QObject::connect(coordinate, &QLineEdit::textChanged, [&](const QString& t) {
        bearings.insert(t);
        everPending = everPending || bearing->hasPendingChanges();
    });

    startBus();
    const std::set<QString> wantedCounts{"11", "22", "33"};
    const std::set<QString> wantedBearings{"+012.500000" + kDeg, "-033.250000" + kDeg, "+045.000000" + kDeg};
    ASSERT_TRUE(waitFor(
        [&] {
            return std::includes(counts.begin(), counts.end(), wantedCounts.begin(), wantedCounts.end()) &&
                   std::includes(bearings.begin(), bearings.end(), wantedBearings.begin(), wantedBearings.end());
        },
        30000))
        << counts.size() << " counts, " << bearings.size() << " bearings";
    EXPECT_FALSE(everPending);
    EXPECT_FALSE(bearing->hasPendingChanges());
}

TEST_F(DecoratorsEndToEnd, ACoordinateTypedAndCommittedReachesTheDriverOutput)
{
    auto* geo = decorate<QWidgetGeoCoordsObject>(command, "lat", {{0, "Latitude"}, {1, "Degrees"}});
    ASSERT_NE(geo->binder(), nullptr);
    ASSERT_FALSE(geo->binder()->editors().isEmpty());
    QLineEdit* coordinate = geo->binder()->editors().front()->lineEdit();

    startBus();
    ASSERT_TRUE(waitFor([&] { return coordinate->isEnabled() && coordinate->isVisible(); }, 30000));
    const QByteArray wanted = QByteArray::fromHex("6046b602");  // 45.5 in millionths
    ASSERT_FALSE(readFile(output).contains(wanted));
    ::testing::internal::CaptureStdout();
    coordinate->setText("+45.500000" + kDeg);
    geo->binder()->editors().front()->takeEntry();
    ::testing::internal::GetCapturedStdout();
    double value = 0;
    ASSERT_TRUE(command->findMessageField("lat")->getAsDouble(&value));
    EXPECT_NEAR(value, 45.5, 1e-9);

    handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
    handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
    ASSERT_TRUE(waitFor([&] { return readFile(output).endsWith(wanted); }, 30000))
        << readFile(output).toHex().toStdString();
}

// Commit On the Fly as the interface item does it: each change of a field
// is committed and sent at once.
class CommitOnTheFly : public ICDUiObject {
public:
    explicit CommitOnTheFly(Drevik* handler) : _handler(handler) {}
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (ICDUiObject::consumeICDEvent(event, seq) && event == ICD_EVENT_ONFIELDCHANGED) {
            _handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
            _handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        }
        return true;
    }

private:
    Drevik* _handler;
};

// Real keys into the Degrees Minutes editor of a latitude: while "+45" is
// typed over "-90° 00.0000'" the field and the bus keep -90, with Commit On
// the Fly on and off; Return reads the whole angle once. An angle beyond
// the latitude's range is refused beside the editor, which shows the
// field's value again.
TEST_F(DecoratorsEndToEnd, ACoordinateIsReadOnceWhenItsEditEnds)
{
    auto* geo = decorate<QWidgetGeoCoordsObject>(command, "lat", {{0, "Latitude"}, {1, "Degrees Minutes"}});
    ASSERT_NE(geo->binder(), nullptr);
    ASSERT_FALSE(geo->binder()->editors().isEmpty());
    QLineEdit* coordinate = geo->binder()->editors().front()->lineEdit();
    ICDGenericMessageField* lat = command->findMessageField("lat");
    startBus();
    ASSERT_TRUE(waitFor([&] { return coordinate->isEnabled() && coordinate->isVisible(); }, 30000));
    CommitOnTheFly onTheFly(handler.get());
    const QByteArray plus45 = QByteArray::fromHex("40a5ae02");

    for (const bool fly : {true, false}) {
        SCOPED_TRACE(fly ? "Commit On the Fly" : "no Commit On the Fly");
        ASSERT_TRUE(lat->set("-90"));
        handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        ASSERT_TRUE(delivered());
        ASSERT_TRUE(waitFor([&] { return coordinate->text() == QString("-90") + kDeg + " 00.0000'"; }, 30000))
            << coordinate->text().toStdString();
        if (fly)
            handler->registerUiObject(&onTheFly);
        const int sent = readFile(output).size();

        coordinate->setFocus();
        QTest::keyClick(coordinate, Qt::Key_Home);
        ::testing::internal::CaptureStdout();
        for (const char key : std::string("+45")) {
            QTest::keyClick(coordinate, key);
            ASSERT_TRUE(delivered());
            EXPECT_EQ(lat->get(), "-90") << key;
            EXPECT_FALSE(lat->hasPendingChanges()) << key;
            EXPECT_EQ(readFile(output).size(), sent) << key;
        }
        EXPECT_EQ(coordinate->text(), QString("+45") + kDeg + " 00.0000'");
        QTest::keyClick(coordinate, Qt::Key_Return);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(lat->get(), "45");
        if (!fly) {
            ASSERT_TRUE(delivered());
            EXPECT_EQ(readFile(output).size(), sent);
            handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
            handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        }
        ASSERT_TRUE(waitFor([&] { return readFile(output).size() > sent; }, 30000));
        EXPECT_EQ(readFile(output).mid(sent).toHex().toStdString(), plus45.toHex().toStdString());

        // Beyond the latitude's range: refused, the field and the bus keep 45.
        QTest::keyClick(coordinate, Qt::Key_Home);
        ::testing::internal::CaptureStdout();
        QTest::keyClicks(coordinate, "+95");
        QTest::keyClick(coordinate, Qt::Key_Return);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(coordinate->property("refusedEntry").toString(), QString("+95") + kDeg + " 00.0000'");
        EXPECT_EQ(coordinate->text(), QString("+45") + kDeg + " 00.0000'");
        EXPECT_EQ(lat->get(), "45");
        EXPECT_FALSE(lat->hasPendingChanges());
        if (fly)
            handler->unregisterUiObject(&onTheFly);
    }
}

}  // namespace
