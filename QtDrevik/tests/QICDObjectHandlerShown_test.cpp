// What a bound form shows, compared widget by widget with what a refresh of
// that very widget from its field shows.
//
// Under races: threads set fields of every kind, commit and revert, a driver
// thread decodes receptions, reservations come and go, and a user edits
// widgets of every kind through the widgets, while the refresh runs. Once
// the threads stop and two refreshes have passed, no change may be missing.
// The run repeats short rounds for a few seconds (FORM_RACE_SECONDS for
// longer) and prints its figures: rounds, widgets compared, mismatches.
//
// User edits set straight back: the edited widget shows the field again.
//
// At rest: before the first start, after a stop, with no refresh timer
// running, a change is shown all the same, and nothing runs when nothing
// changes.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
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
#include "QDrevik.h"
#include "QICDAbstractFactory.h"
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

class ShownHolder : public ICDUiObject {};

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

// The values a setter picks for a field: few, so that changing and changing
// back again is common.
std::vector<std::string> valuesOf(ICDGenericMessageField* field)
{
    const std::string name = field->getName();
    if (name == "mode" || name == "lamp" || name == "pick" || name == "boxes" || name == "keys")
        return {"idle", "run", "fault"};
    if (name == "flag" || name == "power" || name == "led" || name == "on")
        return {"true", "false"};
    if (name == "text" || name == "notes")
        return {"a", "abcd", ""};
    if (name == "hex" || name == "word")
        return {"123", "26607", "0"};
    if (name == "scaled")
        return {"0.25", "99.75", "0"};
    if (name == "ratio")
        return {"1.5", "-20", "0"};
    if (name == "dial")
        return {"-7", "30", "0"};
    return {"-7", "300", "0"};
}

// Whether a user could change the widget now: it is enabled, takes clicks and
// keys, and was connected for a field the user may edit.
bool userCanEdit(QWidget* w)
{
    if (!w->isEnabled() || w->testAttribute(Qt::WA_TransparentForMouseEvents) ||
        w->property("isReserved").toBool())
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    if (auto* area = qobject_cast<QPlainTextEdit*>(w))
        return !area->isReadOnly();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->count() > 0;
    return qobject_cast<QAbstractSlider*>(w) || qobject_cast<QListWidget*>(w) || qobject_cast<QAbstractButton*>(w);
}

// Replaces what a text widget holds with `text`, key by key, as typed.
void typeOver(QWidget* w, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->selectAll();
    else if (auto* area = qobject_cast<QPlainTextEdit*>(w))
        area->selectAll();
    if (text.isEmpty())
        QTest::keyClick(w, Qt::Key_Backspace);
    else
        QTest::keyClicks(w, text);
}

// One edit of a widget the way a user makes it: typed into line edits, text
// areas and spin boxes (ended with Return, but in a text area), spun with
// the arrow keys, a slider or knob moved with
// the keys, an item picked, a button clicked. `value` is one of the field's
// values, typed as the widget shows it.
void userEdit(QWidget* w, const std::string& value, unsigned int how)
{
    const QString text = QString::fromStdString(value);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const bool hex = edit->objectName().contains("word");
        typeOver(w, hex ? "0x" + QString::number(text.toULongLong(), 16) : text);
        QTest::keyClick(w, Qt::Key_Return);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(w)) {
        typeOver(area, text);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        if (how % 2)
            QTest::keyClick(spin, how % 4 == 1 ? Qt::Key_Up : Qt::Key_Down);
        else if (auto* box = qobject_cast<QSpinBox*>(w); box && box->displayIntegerBase() == 16)
            typeOver(box, QString::number(text.toInt(), 16));
        else
            typeOver(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        QTest::keyClick(slider, how % 2 ? Qt::Key_PageUp : Qt::Key_Left);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setCurrentIndex(static_cast<int>(how % static_cast<unsigned int>(combo->count())));
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        list->setCurrentRow(static_cast<int>(how % static_cast<unsigned int>(std::max(1, list->count()))));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->click();
    }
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
            add(command, f.new_ICDShortMessageField(136, 16, "gain", -500, 500, 1, 0, false), "short", "spinbox"),
            add(command, f.new_ICDDoubleMessageField(152, 32, "ratio", -100, 100, 0.5, 0, false), "double",
                "spinbox"),
            add(command, f.new_ICDIntegerMessageField(184, 16, "dial", -100, 100, 1, 0, false), "int", "knob"),
            add(command, f.new_ICDEnumMessageField(200, 8, "pick", modes, false), "enum", "listbox"),
            add(command, f.new_ICDEnumMessageField(208, 8, "boxes", modes, false), "enum", "checkbox"),
            add(command, f.new_ICDEnumMessageField(216, 8, "keys", modes, false), "enum", "button"),
            add(command, f.new_ICDBooleanMessageField(224, "power", false), "boolean", "button"),
            add(command, f.new_ICDBooleanMessageField(225, "led", false), "boolean", "radiobox"),
            add(command, f.new_ICDBooleanMessageField(226, "on", false), "boolean", "combobox"),
            add(command, f.new_ICDStringMessageField(232, 64, "notes", false), "string", "textarea"),
            add(command, f.new_ICDUnsignedLongMessageField(296, 32, "word", 0, 100000, 1, 0, false), "ulong",
                "entry", "hexadecimal"),
            add(command, f.new_ICDIntegerMessageField(328, 16, "signed", -1000, 1000, 1, 0, false), "int",
                "entry"),
        };
        receive = {
            add(status, f.new_ICDUnsignedShortMessageField(0, 16, "level", 0, 65535, 1, 0, true), "ushort",
                "spinbox"),
            add(status, f.new_ICDShortMessageField(16, 16, "temp", -500, 500, 1, 0, true), "short", "progressbar"),
            add(status, f.new_ICDEnumMessageField(32, 8, "state", modes, true), "enum", "combobox"),
            add(status, f.new_ICDEnumMessageField(40, 8, "beacon", modes, true), "enum", "radiobox"),
            add(status, f.new_ICDEnumMessageField(48, 8, "alarm", modes, true), "enum", "button"),
            add(status, f.new_ICDEnumMessageField(56, 8, "choice", modes, true), "enum", "listbox"),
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

    // The first bound widget of that class (with that text, for a button).
    QWidget* widgetOf(ICDGenericMessageField* field, const char* className, const char* text = "") const
    {
        for (QWidget* w : binderOf(field)->getUiList()) {
            if (QLatin1String(w->metaObject()->className()) != QLatin1String(className))
                continue;
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!*text || (button && button->text() == QLatin1String(text)))
                return w;
        }
        ADD_FAILURE() << "no " << className << " for " << field->getName();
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

    // A user's edit of one widget of a transmit field, picked by `how`,
    // when a user could edit it now: 1 when made, 0 otherwise.
    int editAnyWidget(unsigned int how)
    {
        ICDGenericMessageField* field = transmit[how % transmit.size()];
        const QList<QWidget*> widgets = binderOf(field)->getUiList();
        QWidget* w = widgets.value(static_cast<int>((how >> 8) % static_cast<unsigned int>(widgets.size())));
        if (!w || !userCanEdit(w))
            return 0;
        const std::vector<std::string> values = valuesOf(field);
        userEdit(w, values[(how >> 16) % values.size()], how >> 20);
        return 1;
    }

    QApplication& application = app();
    ShownHolder holder;  // a plug-in's hold on a field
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

}  // namespace

TEST(FormRace, EveryWidgetShowsItsFieldOnceTheRacesEnd)
{
    FormBench bench(true);
    const double seconds = runSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0, widgets = 0, mismatches = 0, edits = 0;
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
        // Commits and reverts: on this thread, and commits as events for the
        // dispatcher.
        threads.emplace_back([&] {
            std::mt19937 random(seed + 7);
            while (!stop.load()) {
                const unsigned int what = random() % 5;
                if (what < 2)
                    bench.command->commitChanges();
                else if (what < 4 && bench.build.handler->waitingCount() < 64)
                    bench.build.handler->sendICDEvent(ICD_EVENT_COMMITCHANGES);
                else if (what == 4)
                    bench.command->revertChanges();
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
                    // The entries' groups and list, now and then at 4, of no entry.
                    for (int i = 5; i < 8; ++i)
                        bytes[i] = static_cast<unsigned char>(random() % 5);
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
                ShownHolder holder;
                field->registerUiObject(&holder);
                const bool held = field->setReservationTo(&holder);
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
                if (held)
                    field->releaseReservationTo(&holder);
                field->unregisterUiObject(&holder);
            }
        });
        // The user: edits through the widgets of every kind, made on the GUI
        // thread as a user makes them, at moments this thread picks.
        std::atomic<int> queuedEdits{0};
        threads.emplace_back([&] {
            std::mt19937 random(seed + 17);
            while (!stop.load()) {
                if (queuedEdits.load() < 4) {
                    ++queuedEdits;
                    const unsigned int how = random();
                    QMetaObject::invokeMethod(
                        &bench.window,
                        [&, how] {
                            edits += bench.editAnyWidget(how);
                            --queuedEdits;
                        },
                        Qt::QueuedConnection);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            }
        });
        // The GUI thread turns its events meanwhile, refreshing the form.
        const auto roundEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + pick() % 200);
        while (std::chrono::steady_clock::now() < roundEnd)
            QTest::qWait(1);
        stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_TRUE(waitFor([&] { return queuedEdits.load() == 0; }));  // the user's last edits made
        bench.settle();
        bench.compare(&widgets, &mismatches);
        ++rounds;
    }
    std::cout << "form race: " << rounds << " rounds, " << widgets << " widgets compared, " << mismatches
              << " mismatches, " << edits << " user edits" << std::endl;
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(widgets, 0);
    EXPECT_GT(edits, 0);
}

// A user's edit that a plug-in answers by setting the field straight back
// to the value the form showed, at once or some part of a refresh period
// later, while the bus runs: the widget comes back to that value.
TEST(FormEdit, AnEditSetStraightBackShowsTheFieldAgain)
{
    struct Case {
        const char* what;
        const char* field;
        const char* widgetClass;
        const char* shown;  // the value shown before the edit, and set back after it
        const char* other;  // a value set before, so that the widget is written
        std::function<void(QWidget*)> edit;
        const char* button = "";  // in a group, the text of the button watched
    };
    const std::vector<Case> cases{
        {"line edit, typed", "text", "QLineEdit", "abc", "zz", [](QWidget* w) {
             typeOver(w, "xyz");
             QTest::keyClick(w, Qt::Key_Return);
         }},
        {"combo box, picked", "mode", "QComboBox", "run", "idle",
         [](QWidget* w) {
             auto* combo = static_cast<QComboBox*>(w);
             combo->setCurrentIndex(combo->findText("fault"));
         }},
        {"spin box, spun", "gain", "QSpinBox", "12", "5", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }},
        {"check box, toggled", "flag", "QCheckBox", "true", "false",
         [](QWidget* w) { static_cast<QAbstractButton*>(w)->click(); }},
        {"hexadecimal spin box, typed", "hex", "QSpinBox", "42", "7", [](QWidget* w) {
             typeOver(w, "ff");
             QTest::keyClick(w, Qt::Key_Return);
         }},
        {"radio button of a group, another one clicked", "lamp", "QRadioButton", "run", "idle",
         [](QWidget* w) {
             for (QAbstractButton* button : static_cast<QAbstractButton*>(w)->group()->buttons())
                 if (button->text() == "fault")
                     button->click();
         },
         "run"},
    };
    const int delaysMs[] = {0, 10, 25, 40, 55, 80};  // the refresh period is 50 ms
    FormBench bench(true);
    for (const Case& c : cases) {
        for (const int delay : delaysMs) {
            SCOPED_TRACE(std::string(c.what) + ", set back after " + std::to_string(delay) + " ms");
            ICDGenericMessageField* field = bench.field(c.field);
            QWidget* w = bench.widgetOf(field, c.widgetClass, c.button);
            ASSERT_TRUE(w);
            ASSERT_TRUE(field->set(std::string(c.other)));
            bench.settle(1);
            ASSERT_TRUE(field->set(std::string(c.shown)));
            bench.settle(1);
            const std::string before = shownBy(w);

            c.edit(w);
            ASSERT_NE(field->get(), c.shown) << "the edit reaches the field";
            ASSERT_NE(shownBy(w), before);
            if (delay > 0)
                QTest::qWait(delay);
            ASSERT_TRUE(field->set(std::string(c.shown)));

            bench.settle(2);
            EXPECT_EQ(field->get(), c.shown);
            EXPECT_EQ(shownBy(w), before);
            int widgets = 0, mismatches = 0;
            bench.compare(&widgets, &mismatches);
            EXPECT_EQ(mismatches, 0);
        }
    }
}

namespace {

const QString kShownOutOfRange = "     *:enabled {font-weight: bold; color: rgb(255, 0, 0); }";

// The entries an enumeration's widgets show chosen: checked buttons, the
// list's current and selected items, the combo box's current item, a line
// edit's text that names an entry.
std::vector<std::string> chosenEntries(FormBench& bench, ICDGenericMessageField* field)
{
    std::vector<std::string> chosen;
    auto add = [&](const QString& text) { chosen.push_back(text.toStdString()); };
    const std::vector<std::string> entries = field->getAll();
    for (QWidget* w : bench.binderOf(field)->getUiList()) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (std::find(entries.begin(), entries.end(), edit->text().toStdString()) != entries.end())
                add(edit->text());
        }
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->isChecked())
                add(button->text());
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            if (list->currentItem())
                add(list->currentItem()->text());
            for (QListWidgetItem* item : list->selectedItems())
                add(item->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->currentIndex() >= 0)
                add(combo->currentText());
        }
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

// The text widgets of a field (a combo box, a line edit), by what they show
// and how they are styled.
std::vector<std::pair<std::string, QString>> textsShown(FormBench& bench, ICDGenericMessageField* field)
{
    std::vector<std::pair<std::string, QString>> texts;
    for (QWidget* w : bench.binderOf(field)->getUiList()) {
        if (auto* combo = qobject_cast<QComboBox*>(w))
            texts.emplace_back(combo->currentText().toStdString(), combo->styleSheet());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts.emplace_back(edit->text().toStdString(), edit->styleSheet());
    }
    return texts;
}

}  // namespace

// An enumeration given a number its entries do not name, by a script (a
// thread of its own) or by a reception (the driver's thread), while the bus
// runs: no widget of the field shows an entry chosen, and its combo box or
// line edit shows the number in the out-of-range colour. The next entry is
// shown again.
TEST(FormNoEntry, NoWidgetShowsAnEntryTheFieldDoesNotHold)
{
    struct Case {
        const char* what;
        const char* field;
        int receivedByte;  // the status message's byte that carries it; -1 for a script's set
    };
    const Case cases[] = {
        {"combo box, set by a script", "mode", -1},
        {"radio buttons, set by a script", "lamp", -1},
        {"check boxes, set by a script", "boxes", -1},
        {"list, set by a script", "pick", -1},
        {"push buttons, set by a script", "keys", -1},
        {"line edit, received", "state", 4},
        {"radio buttons, received", "beacon", 5},
        {"push buttons, received", "alarm", 6},
        {"list, received", "choice", 7},
    };
    FormBench bench(true);
    unsigned char bytes[8] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ICDGenericMessageField* field = bench.field(c.field);
        ASSERT_TRUE(field);
        // The value as a script or the driver gives it, from a thread of its own.
        auto give = [&](const char* name, unsigned char number) {
            bool taken = true;
            std::thread giver([&] {
                if (c.receivedByte < 0) {
                    taken = field->set(std::string(name));
                } else {
                    bytes[c.receivedByte] = number;
                    bench.build.handler->OnMessageReceive(2, bytes, sizeof bytes);
                }
            });
            giver.join();
            ASSERT_TRUE(taken);
            ASSERT_EQ(field->get(), name);
            bench.settle(2);
        };

        give("run", 1);
        EXPECT_EQ(chosenEntries(bench, field), std::vector<std::string>{"run"});

        ::testing::internal::CaptureStdout();  // push buttons tell "not in range"
        give("9", 9);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(chosenEntries(bench, field), std::vector<std::string>{});
        for (const auto& [text, style] : textsShown(bench, field)) {
            EXPECT_EQ(text, "9");
            EXPECT_EQ(style, kShownOutOfRange);
        }
        int widgets = 0, mismatches = 0;
        bench.compare(&widgets, &mismatches);
        EXPECT_EQ(mismatches, 0);

        give("fault", 2);
        EXPECT_EQ(chosenEntries(bench, field), std::vector<std::string>{"fault"});
        for (const auto& [text, style] : textsShown(bench, field)) {
            EXPECT_EQ(text, "fault");
            EXPECT_NE(style, kShownOutOfRange);
        }
    }
}

// A text typed past its string field's width: once the user ends the edit,
// a line edit's text is refused whole (as setField refuses it) and the field
// keeps its value; a text area's keys reach the field one by one, which
// keeps what fitted. What a commit sends and the widget show the field,
// after the commit as well.
TEST(FormEdit, ATextTypedPastItsWidthEndsShowingTheField)
{
    struct Case {
        const char* what;
        const char* field;
        const char* widgetClass;
        bool byReturn;
    };
    const Case cases[] = {
        {"line edit, Return", "text", "QLineEdit", true},
        {"line edit, focus out", "text", "QLineEdit", false},
        {"text area, focus out", "notes", "QPlainTextEdit", false},
    };
    FormBench bench(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ICDGenericMessageField* field = bench.field(c.field);
        QWidget* w = bench.widgetOf(field, c.widgetClass);
        ASSERT_TRUE(w);
        ASSERT_TRUE(field->set(std::string("zz")));
        bench.settle(1);

        typeOver(w, "abcdefghij");  // 8 characters fit
        const bool area = qobject_cast<QPlainTextEdit*>(w) != nullptr;
        const char* held = area ? "abcdefgh" : "zz";
        ASSERT_EQ(field->get(), held);
        if (c.byReturn) {
            QTest::keyClick(w, Qt::Key_Return);
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(w, &out);
        }
        bench.command->commitChanges();
        bench.settle(2);
        EXPECT_EQ(field->get(), held);
        auto* edit = qobject_cast<QLineEdit*>(w);
        EXPECT_EQ(edit ? edit->text() : static_cast<QPlainTextEdit*>(w)->toPlainText(), held);
        int widgets = 0, mismatches = 0;
        bench.compare(&widgets, &mismatches);
        EXPECT_EQ(mismatches, 0);
    }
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

namespace {

// What a widget shows of its field's value, as text: a button of a group
// shows the label of the checked one, or nothing when none is checked; a
// lone check box "true" or "false".
QString valueShownBy(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        return bar->text();
    if (auto* area = qobject_cast<QPlainTextEdit*>(w))
        return area->toPlainText();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (!button->group())
            return button->isChecked() ? "true" : "false";
        QAbstractButton* checked = button->group()->checkedButton();
        return checked ? checked->text() : QString();
    }
    return "?";
}

}  // namespace

// A received message before its first reception, read from its description
// and bound in the generated form: once the form is refreshed, every widget
// shows what getField gives, for every kind and the widgets its words ask
// for. A value a widget cannot show as text (no entry of a group, a
// boolean's "<unknown>" in a check box) is shown as no entry, unchecked.
TEST(FormBeforeReception, EveryWidgetShowsWhatGetFieldGives)
{
    const std::vector<std::pair<const char*, const char*>> rows{
        // attributes of a field of the received message, and what getField gives
        {"type=\"int\" width=\"24\"", "-8388608"},
        {"type=\"int\" width=\"24\" ui=\"entry\"", "-8388608"},
        {"type=\"int\" width=\"24\" ui=\"label\"", "-8388608"},
        {"type=\"int\" width=\"24\" ui=\"progressbar\"", "-8388608"},
        {"type=\"short\" width=\"8\" offsetvalue=\"40\" ui=\"spinbox\"", "-88"},
        {"type=\"ulong64\" width=\"64\"", "0"},
        {"type=\"ulong64\" width=\"64\" ui=\"entry\"", "0"},
        {"type=\"double\" width=\"16\" weight=\"0.25\" offsetvalue=\"-10\"", "-8202"},
        {"type=\"enum\" width=\"8\"", "OFF"},
        {"type=\"enum\" width=\"8\" ui=\"combobox\"", "OFF"},
        {"type=\"enum\" width=\"8\" ui=\"radiobox\"", "OFF"},
        {"type=\"boolean\" width=\"1\"", "<unknown>"},
        {"type=\"boolean\" width=\"1\" ui=\"entry\"", "<unknown>"},
        {"type=\"boolean\" width=\"1\" ui=\"combobox\"", "<unknown>"},
        {"type=\"string\" width=\"32\"", ""},
    };
    std::string fields;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string attributes = rows[i].first;
        const bool isEnum = attributes.find("\"enum\"") != std::string::npos;
        fields += "<field name=\"f" + std::to_string(i) + "\" offset=\"" + std::to_string(64 * i) + "\" " +
                  attributes + (isEnum ? "><values><value name=\"ON\">1</value><value name=\"OFF\">2</value>"
                                         "</values></field>\n"
                                       : "/>\n");
    }
    QApplication& application = app();
    (void)application;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("r.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString("<drevik name=\"R\" version=\"1.0\"><hilevel><message name=\"Received\" "
                                         "id=\"2\" width=\"" + std::to_string(64 * rows.size()) + "\">\n" + fields +
                                         "</message></hilevel></drevik>\n"));
    file.close();
    QICDAbstractFactory factory;
    QDrevik handler("");
    ASSERT_TRUE(handler.parseXMLConfig(file.fileName().toStdString(), &factory)) << handler.getparseXMLError();
    RefreshCounter counter;
    handler.registerUiObject(&counter);
    QWidget window;
    QWidget panel;
    {
        QICDObjectHandler binder(&handler, nullptr);
        binder.uiFile = folder.filePath("r.ui");
        ASSERT_TRUE(binder.setupUi(&window));
        ASSERT_TRUE(binder.connectUi());
        binder.setParentWidgetInterface(&panel);
        // The refresh the form raises at rest, once bound.
        ASSERT_TRUE(waitFor([&] { return counter.refreshes > 0; }, 10000));
        const int fences = counter.fences;
        handler.sendICDEvent(RefreshCounter::kFence);
        ASSERT_TRUE(waitFor([&] { return counter.fences > fences; }));
        QCoreApplication::processEvents();

        ICDMessage* message = handler.findMessage("Received");
        ASSERT_TRUE(message);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ICDGenericMessageField* field = message->getMessageField(static_cast<unsigned int>(i));
            SCOPED_TRACE(rows[i].first);
            ASSERT_TRUE(field && field->isNeverBeenUnpacked());
            EXPECT_EQ(field->get(), rows[i].second);
            const auto binders = field->uiObjectsOf<QICDObjectMessageField>();
            ASSERT_EQ(binders.size(), 1u);
            ASSERT_FALSE(binders[0]->getUiList().isEmpty());
            for (QWidget* w : binders[0]->getUiList()) {
                SCOPED_TRACE(w->metaObject()->className());
                const QString shown = valueShownBy(w);
                auto* button = qobject_cast<QAbstractButton*>(w);
                if (button && field->getDataType() == ICD_DATATYPE__BOOL)
                    EXPECT_EQ(shown, field->get() == "true" ? "true" : "false");
                else if (button)
                    EXPECT_EQ(shown.toStdString(), field->get());  // the checked entry
                else
                    EXPECT_EQ(shown.toStdString(), field->get());
            }
        }
    }
    handler.unregisterUiObject(&counter);
}
