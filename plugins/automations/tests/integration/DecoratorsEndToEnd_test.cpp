// The decorators on a whole interface, assembled as the main program does:
// a description read through the Qt layer's factory, the Pennark driver
// library loaded by path and bound to the handler, the generated form loaded
// and bound, refreshed every 50 ms while the bus runs. The driver replays a
// received message (a text, a count and a bearing, three records in a loop)
// and writes what the transmit message sends to its output file. Every file
// lives in a temporary folder.

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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
#include "GuiInterfaceItem.h"
#include "GenericBusObject.h"
#include "ICDEvents.h"
#include "ICDGenericMessageField.h"
#include "ICDItemRelease.h"
#include "ICDMessage.h"
#include "ICDUiBusObject.h"
#include "QDrevik.h"
#include "KxInterfaceItem.h"
#include "QAutomationProxy.h"
#include "QICDAbstractFactory.h"
#include "QICDGeoCoordObject.h"
#include "QICDGeoCoordObjectMessageField.h"
#include "QICDLoggerObjectMessageField.h"
#include "QICDMessageBox.h"
#include "QICDObjectHandler.h"
#include "QICDOpenEdits.h"
#include "QICDObjectMessageField.h"
#include "QJunctionMessageFieldObject.h"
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
        ASSERT_NO_FATAL_FAILURE(copyDescription(descriptionName()));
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

    virtual QString descriptionName() const { return "decorators_endtoend.xml"; }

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
// the Fly on and off, and the edit is known open (QICDOpenEdits); Return
// reads the whole angle once and ends it. An angle beyond the latitude's
// range is refused beside the editor, which shows the field's value again.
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
        EXPECT_TRUE(QICDOpenEdits::instance()->isOpen(coordinate));
        QTest::keyClick(coordinate, Qt::Key_Return);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(QICDOpenEdits::instance()->isOpen(coordinate));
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
        EXPECT_FALSE(QICDOpenEdits::instance()->isOpen(coordinate));
        EXPECT_EQ(coordinate->text(), QString("+45") + kDeg + " 00.0000'");
        EXPECT_EQ(lat->get(), "45");
        EXPECT_FALSE(lat->hasPendingChanges());
        if (fly)
            handler->unregisterUiObject(&onTheFly);
    }
}

// The form in the interface's control panel, as the program shows it, with
// a junction x of Pair's A and B (0 to 255) and a Degrees Minutes editor on
// the latitude.
class DecoratorsInPanel : public DecoratorsEndToEnd {
protected:
    QString descriptionName() const override { return "decorators_panel.xml"; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DecoratorsEndToEnd::SetUp());
        kx = std::make_unique<KxInterfaceItem>("Interface_0", "Panel", nullptr);
        kx->handler = handler.get();
        kx->bus = bus.get();
        kx->initialise();
        controls = std::make_unique<GuiInterfaceItem>(binder.get(), kx.get(), nullptr);
        pair = handler->findMessage("Pair");
        ASSERT_TRUE(pair);
        record = std::make_unique<QAutomationProxy>(handler.get(), pair, "", nullptr);
        ASSERT_TRUE(record->setAutomationType("JunctionMessageField"));
        auto* junction = static_cast<QJunctionMessageFieldObject*>(record->_automation);
        ASSERT_TRUE(junction->setValueof(junction->junctionsList(), "A|B"));
        const std::vector<std::pair<QString, QString>> texts = {
            {"name", "x"}, {"type", "ushort"}, {"min", "0"}, {"max", "255"}, {"weight", "1"}, {"offsetvalue", "0"}};
        for (const auto& [label, text] : texts)
            junction->setValueof(junction->editor(label), text);
        record->setEnable(true);
        record->apply();
        record->exec();
        joined = junction->virtualField();
        ASSERT_TRUE(joined);
    }
    void TearDown() override
    {
        stopBus();
        if (record)
            record->forgetAutomations();
        record.reset();
        ::testing::internal::CaptureStdout();
        decorators.clear();
        ::testing::internal::GetCapturedStdout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        controls.reset();
        kx.reset();
        DecoratorsEndToEnd::TearDown();
    }

    std::unique_ptr<KxInterfaceItem> kx;
    std::unique_ptr<GuiInterfaceItem> controls;
    std::unique_ptr<QAutomationProxy> record;
    ICDMessage* pair = nullptr;
    ICDGenericMessageField* joined = nullptr;
};

// Nothing pending, the user clicks the junction's spin box or the
// coordinates editor, types without Return and clicks Commit Changes or
// Revert. Both are offered while the user types; the click ends the edit,
// reading the whole entry once as Return would, then Commit sends it and
// Revert brings the field back and sends nothing.
TEST_F(DecoratorsInPanel, AClickWithAPlugInWidgetsFirstEditOpenEndsItAndActs)
{
    auto* geo = decorate<QWidgetGeoCoordsObject>(command, "lat", {{0, "Latitude"}, {1, "Degrees Minutes"}});
    ASSERT_NE(geo->binder(), nullptr);
    ASSERT_FALSE(geo->binder()->editors().isEmpty());
    QLineEdit* coordinate = geo->binder()->editors().front()->lineEdit();
    const auto spinBinders = joined->uiObjectsOf<QICDObjectMessageField>();
    ASSERT_EQ(spinBinders.size(), 1u);
    auto* spin = qobject_cast<QDoubleSpinBox*>(spinBinders[0]->getUiList().value(0));
    ASSERT_NE(spin, nullptr);
    ICDGenericMessageField* lat = command->findMessageField("lat");
    auto* commit = controls->findChild<QToolButton*>("commit_toolButton");
    auto* revert = controls->findChild<QToolButton*>("revert_toolButton");
    ASSERT_TRUE(commit && revert);
    EXPECT_TRUE(controls->isAncestorOf(spin));
    EXPECT_TRUE(controls->isAncestorOf(coordinate));
    controls->show();
    QApplication::setActiveWindow(controls.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(controls.get()));
    controls->findChild<QToolButton*>("play_toolButton")->click();
    ASSERT_TRUE(delivered());
    ASSERT_TRUE(bus->isStarted());

    enum End { Commit, Revert };
    struct Row {
        bool junction;     // else the coordinates editor
        const char* keys;  // typed over the entry (the spin box's selected, the editor's from its start)
        End end;
        const char* held;  // getField afterwards
        const char* sent;  // the frame sent, empty: none
    };
    const Row rows[] = {
        {true, "200", Commit, "200", "c8"},
        {true, "200", Revert, "90", ""},
        {false, "+45", Commit, "45", "40a5ae02"},
        {false, "+45", Revert, "-90", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.junction ? "junction" : "coordinate") + " typed \"" + row.keys + "\", then " +
                     (row.end == Commit ? "Commit" : "Revert"));
        ICDGenericMessageField* field = row.junction ? joined : lat;
        QWidget* w = row.junction ? static_cast<QWidget*>(spin) : coordinate;
        // Both fields at their first value, committed and shown: nothing pending.
        ASSERT_TRUE(joined->set("90"));
        ASSERT_TRUE(lat->set("-90"));
        handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
        handler->sendICDEvent(ICD_EVENT_SENDMESSAGES);
        ASSERT_TRUE(waitFor([&] {
            handler->sendICDEvent(ICD_EVENT_UPDATEUI);
            return spin->text() == "90" && coordinate->text() == QString("-90") + kDeg + " 00.0000'" &&
                   !commit->isEnabled();
        }, 30000)) << spin->text().toStdString() << " " << coordinate->text().toStdString();
        ASSERT_TRUE(delivered());
        QCoreApplication::processEvents();
        const int sent = readFile(output).size();

        QTest::mouseClick(w, Qt::LeftButton);
        ASSERT_TRUE(w->hasFocus());
        if (row.junction)
            spin->selectAll();
        else
            QTest::keyClick(w, Qt::Key_Home);
        ::testing::internal::CaptureStdout();
        QTest::keyClicks(w, row.keys);
        ASSERT_TRUE(delivered());
        QCoreApplication::processEvents();
        EXPECT_EQ(field->get(), row.junction ? "90" : "-90") << "while typing";
        EXPECT_TRUE(commit->isEnabled()) << "while typing";
        EXPECT_TRUE(revert->isEnabled()) << "while typing";

        QTest::mouseClick(row.end == Commit ? commit : revert, Qt::LeftButton);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(delivered());
        EXPECT_EQ(field->get(), row.held);
        EXPECT_FALSE(field->hasPendingChanges());
        if (*row.sent) {
            ASSERT_TRUE(waitFor([&] { return readFile(output).size() > sent; }, 30000));
            EXPECT_EQ(readFile(output).mid(sent).toHex().toStdString(), row.sent);
        } else {
            ASSERT_TRUE(delivered());
            EXPECT_EQ(readFile(output).size(), sent);
        }
        EXPECT_TRUE(waitFor([&] { return !commit->isEnabled() && !revert->isEnabled(); }, 30000)) << "once done";
    }
}

}  // namespace
