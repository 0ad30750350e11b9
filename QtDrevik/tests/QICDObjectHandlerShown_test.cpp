// What a bound form shows, compared widget by widget with what a refresh of
// that very widget from its field shows.
//
// Under races: threads set fields of every kind and commit, a driver thread
// decodes receptions, reservations come and go, while the refresh runs. Once
// the threads stop and two refreshes have passed, no change may be missing.
// The run repeats short rounds for a few seconds (FORM_RACE_SECONDS for
// longer) and prints its figures: rounds, widgets compared, mismatches.
//
// At rest: before the first start, after a stop, with no refresh timer
// running, a change is shown all the same, and nothing runs when nothing
// changes.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FormTestSupport.h"
#include "ICDEvents.h"
#include "QICDObjectHandler.h"
#include "QICDObjectMessageField.h"
#include "WaitFor.h"

using namespace formtest;

namespace {

double runSeconds()
{
    const char* text = std::getenv("FORM_RACE_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 3.0;
}

// Counts the refreshes the handler takes, and fences.
class RefreshCounter : public ICDUiObject {
public:
    static constexpr unsigned int kFence = 9999;
    bool consumeICDEvent(unsigned int event, unsigned long seq) override
    {
        if (!ICDUiObject::consumeICDEvent(event, seq))
            return true;
        if (event == ICD_EVENT_UPDATEUI)
            ++refreshes;
        if (event == kFence)
            ++fences;
        return true;
    }
    std::atomic<int> refreshes{0};
    std::atomic<int> fences{0};
};

class Holder : public ICDUiObject {};

// What a widget shows, as text.
std::string shownBy(QWidget* w)
{
    QString state = w->objectName() + " | " + w->styleSheet() + " | " + w->property("isReserved").toString() + " | ";
    if (auto* label = qobject_cast<QLabel*>(w))
        state += label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        state += edit->text() + (edit->isReadOnly() ? " ro" : " rw");
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        state += spin->text() + (spin->isReadOnly() ? " ro" : " rw");
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        state += QString::number(slider->value());
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        state += QString::number(combo->currentIndex()) + " " + combo->currentText();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        state += button->isChecked() ? "checked" : "unchecked";
    else if (auto* bar = qobject_cast<QProgressBar*>(w))
        state += QString::number(bar->value());
    else if (auto* area = qobject_cast<QPlainTextEdit*>(w))
        state += area->toPlainText();
    return state.toStdString();
}

// One interface of every field kind, its default form loaded and bound as
// the main window binds it, the panel enabled, the bus started or not.
struct FormBench {
    explicit FormBench(bool started)
    {
        command = build.message(1, "command", false, 512);
        status = build.message(2, "status", true, 64);
        std::map<std::string, unsigned int> modes{{"idle", 0}, {"run", 1}, {"fault", 2}, {"init", 3}};
        QICDAbstractFactory& f = build.factory;
        transmit = {
            add(command, f.new_ICDEnumMessageField(0, 8, "mode", modes, false), "enum", "combobox"),
            add(command, f.new_ICDEnumMessageField(8, 8, "lamp", modes, false), "enum", "radiobox"),
            add(command, f.new_ICDBooleanMessageField(16, "flag", false), "boolean", "checkbox"),
            add(command, f.new_ICDStringMessageField(24, 64, "text", false), "string", "entry"),
            add(command, f.new_ICDUnsignedShortMessageField(88, 16, "hex", 0, 65535, 1, 0, false), "ushort",
                "spinbox", "hexadecimal"),
            add(command, f.new_ICDDoubleMessageField(104, 16, "scaled", 0, 1000, 0.25, 0, false), "double", "entry"),
            add(command, f.new_ICDIntegerMessageField(120, 16, "count", -1000, 1000, 1, 0, false), "int", "slider"),
        };
        receive = {
            add(status, f.new_ICDUnsignedShortMessageField(0, 16, "level", 0, 65535, 1, 0, true), "ushort",
                "spinbox"),
            add(status, f.new_ICDShortMessageField(16, 16, "temp", -500, 500, 1, 0, true), "short", "progressbar"),
            add(status, f.new_ICDEnumMessageField(32, 8, "state", modes, true), "enum", "combobox"),
        };
        build.handler->registerUiObject(&counter);
        binder = std::make_unique<QICDObjectHandler>(build.handler.get(), nullptr);
        binder->uiFile = folder.filePath("race.ui");
        EXPECT_TRUE(binder->setupUi(&window));
        EXPECT_TRUE(binder->connectUi());
        binder->setParentWidgetInterface(&panel);
        build.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        if (started)
            build.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    }
    ~FormBench()
    {
        binder.reset();
        build.handler->unregisterUiObject(&counter);
        build.handler->stopDispatcher();
    }

    // A field made by the factory, set up as the description reader sets it
    // up, and added to its message.
    ICDGenericMessageField* add(ICDMessage* message, ICDGenericMessageField* field, const char* type,
                                const char* ui, const char* base = "")
    {
        build.fields.emplace_back(field);
        field->setType(type);
        if (*base)
            field->setDisplayDigitBase(base);
        field->setPreferredUiRapresentation(ui);
        EXPECT_TRUE(message->addMessageField(field));
        return field;
    }

    void fence()
    {
        const int before = counter.fences;
        build.handler->sendICDEvent(RefreshCounter::kFence);
        ASSERT_TRUE(waitFor([&] { return counter.fences > before; }));
    }

    // `count` refreshes after now, their widget work done on this thread.
    void settle(int count = 2)
    {
        const int before = counter.refreshes;
        ASSERT_TRUE(waitFor([&] { return counter.refreshes >= before + count; }, 10000));
        fence();  // the last refresh has reached every binder
        QCoreApplication::processEvents();  // and its widget work is done
    }

    ICDGenericMessageField* field(const std::string& name) const
    {
        for (const auto& f : build.fields)
            if (f->getName() == name)
                return f.get();
        ADD_FAILURE() << "no field " << name;
        return nullptr;
    }

    QICDObjectMessageField* binderOf(ICDGenericMessageField* field) const
    {
        for (std::size_t i = 0; i < field->getUiObjectCount(); ++i)
            if (auto* binder = dynamic_cast<QICDObjectMessageField*>(field->getUiObject(i)))
                return binder;
        ADD_FAILURE() << "no binder on " << field->getName();
        return nullptr;
    }

    // Compares every bound widget with a refresh of that widget from its
    // field; counts the widgets and the mismatches, and says which.
    void compare(int* widgets, int* mismatches)
    {
        std::vector<ICDGenericMessageField*> all = transmit;
        all.insert(all.end(), receive.begin(), receive.end());
        for (ICDGenericMessageField* field : all) {
            if (QICDObjectMessageField* fieldBinder = binderOf(field)) {
                if (field->isReadOnly() && field->isNeverBeenUnpacked())
                    continue;  // shows the form's content until its first reception
                for (QWidget* w : fieldBinder->getUiList()) {
                    const std::string before = shownBy(w);
                    fieldBinder->updateSingleUi(w);
                    const bool reservationShown = w->property("isReserved").toBool() == field->isReserved();
                    ++*widgets;
                    if (before == shownBy(w) && reservationShown)
                        continue;
                    ++*mismatches;
                    ADD_FAILURE() << "field " << field->getName() << " is " << field->get()
                                  << (field->isReserved() ? " (reserved)" : "") << "; the widget showed "
                                  << before;
                }
            }
        }
    }

    QApplication& application = app();
    Holder holder;  // a plug-in's hold on a field
    InterfaceBuilder build{"race"};
    ICDMessage* command = nullptr;
    ICDMessage* status = nullptr;
    std::vector<ICDGenericMessageField*> transmit;
    std::vector<ICDGenericMessageField*> receive;
    RefreshCounter counter;
    QTemporaryDir folder;
    QWidget window;
    QWidget panel;
    std::unique_ptr<QICDObjectHandler> binder;
};

// The values a setter picks for a field: few, so that changing and changing
// back again is common.
std::vector<std::string> valuesOf(ICDGenericMessageField* field)
{
    const std::string name = field->getName();
    if (name == "mode" || name == "lamp")
        return {"idle", "run", "fault"};
    if (name == "flag")
        return {"true", "false"};
    if (name == "text")
        return {"a", "abcd", ""};
    if (name == "hex")
        return {"123", "26607", "0"};
    if (name == "scaled")
        return {"0.25", "99.75", "0"};
    return {"-7", "300", "0"};
}

}  // namespace

TEST(FormRace, EveryWidgetShowsItsFieldOnceTheRacesEnd)
{
    FormBench bench(true);
    const double seconds = runSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0, widgets = 0, mismatches = 0;
    std::mt19937 pick(47);
    while (std::chrono::steady_clock::now() < end || rounds == 0) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        const unsigned int seed = pick();
        // Setters: a value, often changed and changed back at once.
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 random(seed + t);
                while (!stop.load()) {
                    ICDGenericMessageField* field = bench.transmit[random() % bench.transmit.size()];
                    const std::vector<std::string> values = valuesOf(field);
                    const std::string first = field->get();
                    field->set(values[random() % values.size()]);
                    if (random() % 2)
                        field->set(first);
                    if (random() % 8 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        // Commits: on this thread, and as events for the dispatcher.
        threads.emplace_back([&] {
            std::mt19937 random(seed + 7);
            while (!stop.load()) {
                if (random() % 2)
                    bench.command->commitChanges();
                else if (bench.build.handler->waitingCount() < 64)
                    bench.build.handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            }
        });
        // The driver: receptions, now and then the same bytes again.
        threads.emplace_back([&] {
            std::mt19937 random(seed + 11);
            unsigned char bytes[8] = {};
            while (!stop.load()) {
                if (random() % 3) {
                    bytes[0] = static_cast<unsigned char>(random() % 3);
                    bytes[2] = static_cast<unsigned char>(random() % 3);
                    bytes[4] = static_cast<unsigned char>(random() % 4);
                }
                bench.build.handler->OnMessageReceive(2, bytes, sizeof bytes);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
            }
        });
        // Reservations coming and going, each with a holder of its own.
        threads.emplace_back([&] {
            std::mt19937 random(seed + 13);
            while (!stop.load()) {
                ICDGenericMessageField* field = bench.transmit[random() % bench.transmit.size()];
                Holder holder;
                field->registerUiObject(&holder);
                const bool held = field->setReservationTo(&holder);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
                if (held)
                    field->releaseReservationTo(&holder);
                field->unregisterUiObject(&holder);
            }
        });
        // The GUI thread turns its events meanwhile, refreshing the form.
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + pick() % 200);
        while (std::chrono::steady_clock::now() < roundEnd)
            QTest::qWait(1);
        stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        bench.settle();
        bench.compare(&widgets, &mismatches);
        ++rounds;
    }
    std::cout << "form race: " << rounds << " rounds, " << widgets << " widgets compared, " << mismatches
              << " mismatches" << std::endl;
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(widgets, 0);
}

namespace {

struct RestCase {
    const char* what;
    bool started;                          // the bus started first
    std::function<void(FormBench&)> act;   // ends with the change to be shown
};

void setAll(FormBench& b)
{
    ASSERT_TRUE(b.field("hex")->set(std::string("42")));
    ASSERT_TRUE(b.field("text")->set(std::string("abc")));
    ASSERT_TRUE(b.field("mode")->set(std::string("fault")));
    ASSERT_TRUE(b.field("flag")->set(std::string("true")));
}

void stop(FormBench& b) { b.build.handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED); }

}  // namespace

// With no refresh timer running, the form still comes to show every field
// within a refresh: each case ends with a change, and the test waits for
// the refresh that follows it (the timer, before a stop, cannot be the
// one at rest).
TEST(FormAtRest, EveryWidgetShowsItsField)
{
    const std::vector<RestCase> cases{
        {"set before the first start", false, setAll},
        {"set, then the bus stopped at once", true, [](FormBench& b) {
             setAll(b);
             stop(b);
         }},
        {"receptions up to the stop", true, [](FormBench& b) {
             // The driver's thread: its last receptions, then the stop.
             std::thread driver([&] {
                 for (unsigned char i = 0; i < 20; ++i) {
                     unsigned char bytes[8] = {i, 0, static_cast<unsigned char>(i + 1), 0, static_cast<unsigned char>(i % 4)};
                     b.build.handler->OnMessageReceive(2, bytes, sizeof bytes);
                 }
                 stop(b);
             });
             driver.join();
         }},
        {"a change through the panel while stopped", true, [](FormBench& b) {
             stop(b);
             b.settle(1);
             b.binderOf(b.field("hex"))->assign(std::string("4660"));
             b.binderOf(b.field("text"))->assign(std::string("edited"));
         }},
        {"a reservation taken while stopped", true, [](FormBench& b) {
             stop(b);
             b.settle(1);
             ASSERT_TRUE(b.field("count")->setReservationTo(&b.holder));
         }},
    };
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.what);
        FormBench bench(c.started);
        bench.settle(1);  // the form bound and shown
        c.act(bench);
        bench.settle(1);
        int widgets = 0, mismatches = 0;
        bench.compare(&widgets, &mismatches);
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(widgets, 10);
    }
}

// At rest, a form whose fields do not change raises no refresh.
TEST(FormAtRest, NothingRunsWhenNothingChanges)
{
    FormBench bench(true);
    bench.settle(1);
    stop(bench);
    bench.settle(1);  // the refresh after the stop
    const int before = bench.counter.refreshes;
    QTest::qWait(300);  // six refresh periods
    bench.fence();
    EXPECT_EQ(bench.counter.refreshes, before);
}
