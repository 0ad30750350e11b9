// The control panel over the shell's own interface item: start, an edit
// committed through the fence handshake to the driver, the bus log, and
// configure leaving the interface stopped. A user's edits of a hand-made
// form, however they end, against what the form shows and the bus carries.

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <map>
#include <string>
#include <thread>
#include <utility>

#include "KxInterfaceItem.h"
#include "PanelFixture.h"
#include "QICDObjectMessageField.h"

namespace {

class PanelOverItem : public paneltest::PanelFixture {
protected:
    GenericInterfaceItem* interfaceItem() override
    {
        kx = std::make_unique<KxInterfaceItem>("Interface_0", "Panel", nullptr);
        kx->handler = handler.get();
        kx->bus = bus.get();
        kx->initialise();
        return kx.get();
    }
    void TearDown() override
    {
        panel.reset();
        kx.reset();
        PanelFixture::TearDown();
    }
    QToolButton* button(const char* name) { return child<QToolButton>(name); }

    std::unique_ptr<KxInterfaceItem> kx;
};

TEST_F(PanelOverItem, StartEditCommitAndLog)
{
    EXPECT_EQ(kx->indexOf(panel.get()), 0u);
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    EXPECT_TRUE(button("play_toolButton")->isChecked());
    EXPECT_TRUE(button("status_toolButton")->isChecked());

    // An edit makes commit and revert available; the commit reaches the driver.
    ICDGenericMessageField* setpoint = handler->findMessage("Command")->getMessageField(0);
    ASSERT_TRUE(setpoint->set(42u));
    settle();
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("send_async_toolButton")->isEnabled());
    const std::size_t sends = driver.sent().size();
    const std::size_t rounds = recorder.count(ICD_EVENT_ONCHANGESCOMMITTED);
    button("commit_toolButton")->click();
    settle();
    EXPECT_EQ(recorder.count(ICD_EVENT_ONCHANGESCOMMITTED), rounds + 1);
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());
    ASSERT_TRUE(driver.waitForSends(sends + 1));
    bool committed = false;
    for (const auto& sent : driver.sent())
        committed |= sent.id == 1 && sent.bytes == std::vector<unsigned char>{42};
    EXPECT_TRUE(committed);

    // The bus log runs in the chosen mode and folder, and stops.
    dialogs.answerText(tmp.path());
    button("log_chooseDir")->click();
    child<QAction>("actionLog1")->setChecked(true);
    button("log_toolButton")->click();
    settle();
    ASSERT_EQ(driver.logStarts().size(), 1u);
    EXPECT_EQ(driver.logStarts()[0].first, 1);
    EXPECT_EQ(driver.logStarts()[0].second.rfind(tmp.path().toStdString() + "/", 0), 0u);
    EXPECT_TRUE(button("log_toolButton")->isChecked());
    EXPECT_FALSE(button("log_toolButton")->menu()->isEnabled());
    button("log_toolButton")->click();
    settle();
    EXPECT_GE(driver.stopLogCalls(), 1);
    EXPECT_FALSE(button("log_toolButton")->isChecked());

    button("stop_toolButton")->click();
    settle();
    EXPECT_FALSE(bus->isStarted());
    EXPECT_TRUE(button("stop_toolButton")->isChecked());
    EXPECT_FALSE(button("play_toolButton")->isChecked());
}

// A script commits on its own thread through the item (setField, then
// commit): nothing is pending any more and the value went out, so the
// panel no longer offers commit and revert, and offers the send again.
TEST_F(PanelOverItem, TheCommitBarFollowsAScriptCommit)
{
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    ICDGenericMessageField* setpoint = handler->findMessage("Command")->getMessageField(0);
    const std::size_t sends = driver.sent().size();

    std::thread script([&] { ASSERT_TRUE(setpoint->set(std::string("17"))); });
    script.join();
    settle();
    ASSERT_TRUE(button("commit_toolButton")->isEnabled());
    ASSERT_TRUE(button("revert_toolButton")->isEnabled());

    int result = -1;
    std::thread commit([&] { result = kx->onCommitChanges(); });
    commit.join();
    settle();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(kx->hasPendingChanges());
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("revert_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());
    ASSERT_TRUE(driver.waitForSends(sends + 1));
    EXPECT_EQ(driver.sent().back().bytes, std::vector<unsigned char>{17});
}

// A value committed without any round event (a plug-in committing one
// message directly) leaves nothing pending: the next refresh withdraws the
// offer of commit and revert.
TEST_F(PanelOverItem, TheCommitBarFollowsACommitWithoutRoundEvents)
{
    button("play_toolButton")->click();
    settle();
    ICDMessage* command = handler->findMessage("Command");
    ASSERT_TRUE(command->getMessageField(0)->set(std::string("5")));
    settle();
    ASSERT_TRUE(button("commit_toolButton")->isEnabled());
    command->commitChanges();
    panel->update();  // the refresh the form raises every 50 ms
    settle();
    EXPECT_FALSE(button("commit_toolButton")->isEnabled());
    EXPECT_FALSE(button("revert_toolButton")->isEnabled());
    EXPECT_TRUE(button("send_async_toolButton")->isEnabled());

    // A value still pending keeps the offer through refreshes.
    ASSERT_TRUE(command->getMessageField(0)->set(std::string("6")));
    settle();
    panel->update();
    settle();
    EXPECT_TRUE(button("commit_toolButton")->isEnabled());
}

// Start pressed while the bus runs changes nothing on the bus and raises no
// event: the bar still shows it running. A start that fails while stopped
// leaves it showing stopped.
TEST_F(PanelOverItem, StartTwiceKeepsTheBarOnTheBusState)
{
    auto pressed = [&] {
        return std::make_pair(button("play_toolButton")->isChecked(), button("stop_toolButton")->isChecked());
    };
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        button("play_toolButton")->click();
        settle();
        EXPECT_TRUE(bus->isStarted());
        EXPECT_EQ(pressed(), std::make_pair(true, false));
        EXPECT_TRUE(button("status_toolButton")->isChecked());
    }
    EXPECT_EQ(driver.startCalls(), 1);
    for (int press = 1; press <= 2; ++press) {
        button("stop_toolButton")->click();
        settle();
        EXPECT_EQ(pressed(), std::make_pair(false, true));
    }
    driver.setStartResult(false);
    button("play_toolButton")->click();
    settle();
    EXPECT_FALSE(bus->isStarted());
    EXPECT_EQ(pressed(), std::make_pair(false, true));
}

// The hand-made form of edits.xml over the same panel.
class PanelOverEdits : public PanelOverItem {
protected:
    QString descriptionSource() override { return TEST_DATA_DIR "/edits.xml"; }
    void prepareForm(const QString& uiFile) override { ASSERT_TRUE(QFile::copy(TEST_DATA_DIR "/edits.ui", uiFile)); }
};

// What a widget the user types into shows: the text of a line edit, spin
// box, combo box or text area.
QString entryOf(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return static_cast<QPlainTextEdit*>(w)->toPlainText();
}

// The widget the Tab key would move the focus to from `w`.
QWidget* nextToTabTo(QWidget* w)
{
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus && next->isVisible() && next->isEnabled()))
        next = next->nextInFocusChain();
    return next;
}

// What the widget shows of its field's value, as it shows a value.
QString fieldAsShownBy(QWidget* w, ICDGenericMessageField* field)
{
    const QString text = QString::fromStdString(field->get());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(w))
        return spin->textFromValue(text.toDouble());
    if (qobject_cast<QSpinBox*>(w))
        return QString::number(text.toInt());
    return text;
}

// A user's edit ended six ways, on the widgets a user types into and the
// texts that part a typed entry from its field: a number a step away that
// is just under a step away in binary, an emptied or half-typed number, a
// string past its width, enumeration entries typed by number (of an entry
// and of none) and by name, a boolean's line edit. While the user types,
// refreshes leave the entry as typed and the field as it was (a text area
// passes each key on); once the edit ends the field holds what setField of
// the entry gives, or its value when the entry is refused, the widget shows
// what its field holds, and what the commit that follows sends decodes to
// every field's value.
TEST_F(PanelOverEdits, EveryEndOfAnEditShowsTheFieldAndSendsIt)
{
    struct Row {
        const char* field;
        const char* keys;   // typed over the selected entry; \b is Backspace
        const char* typed;  // what the entry shows once typed, refreshes between the keys
        const char* value;  // what the field holds once the edit ends; null: its value before
    };
    const Row rows[] = {
        {"ratio", "5.1", "5.1", "5.1"},              // double spin box: 5.1 - 5 is just under 0.1 in binary
        {"ratio", "5.1\b\b\b", "", nullptr},            //   emptied
        {"gain", "7\b", "", nullptr},                  // spin box, emptied
        {"gain", "-", "-", nullptr},                   //   half-typed
        {"count", "151", "151", "151"},              // line edit of an int
        {"count", "7\b", "", nullptr},                 //   emptied
        {"count", "7\b-", "-", nullptr},               //   half-typed
        {"name", "abcdefgh", "abcdefgh", nullptr},     // line edit of four characters: refused
        {"notes", "abcdefgh", "abcdefgh", "abcd"},   // text area of four characters
        {"mode", "10", "10", "10"},                  // editable combo box: a number of no entry
        {"mode", "3", "3", "AUTO"},                  //   the number of an entry
        {"mode", "AUT", "AUTO", "AUTO"},             //   a name, completed
        {"mode", "1\b", "", nullptr},                  //   emptied
        {"pick", "10", "10", "10"},                  // hand-made line edit of an enumeration
        {"flag", "\b", "", nullptr},                  // hand-made line edit of a boolean
    };
    enum End { Return, Tab, Commit, Revert, OnTheFly, WindowClosed };
    const char* const endNames[] = {"Return", "Tab", "Commit", "Revert", "Commit On the Fly", "window closed"};

    QToolButton* commit = button("commit_toolButton");
    QToolButton* revert = button("revert_toolButton");
    auto* onTheFly = child<QCheckBox>("commit_onthefly_checkBox");
    ICDMessage* message = handler->findMessage("Edits");
    ASSERT_TRUE(message);
    auto activate = [&] {
        panel->show();
        QApplication::setActiveWindow(panel.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    };
    activate();
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());

    // Another parse of the description decodes what was sent.
    QDrevik decoder("");
    ASSERT_TRUE(decoder.parseXMLConfig(description.toStdString(), &factory));
    ICDMessage* decoded = decoder.findMessage("Edits");
    auto lastSent = [&] {
        std::vector<unsigned char> bytes;
        for (const auto& sent : driver.sent())
            if (sent.id == 1)
                bytes = sent.bytes;
        return bytes;
    };

    std::map<std::string, std::string> start;
    for (unsigned int i = 0; i < message->size(); ++i)
        start[message->getMessageField(i)->getName()] = message->getMessageField(i)->get();
    unsigned int other = 0;

    for (const Row& row : rows) {
        ICDGenericMessageField* field = message->findMessageField(row.field);
        ASSERT_TRUE(field);
        const std::vector<QICDObjectMessageField*> binders = field->uiObjectsOf<QICDObjectMessageField>();
        ASSERT_EQ(binders.size(), 1u);
        QWidget* w = binders[0]->getUiList().value(0);
        ASSERT_TRUE(w);
        for (const End end : {Return, Tab, Commit, Revert, OnTheFly, WindowClosed}) {
            if (end == Return && qobject_cast<QPlainTextEdit*>(w))
                continue;  // a new line in a text area
            SCOPED_TRACE(std::string(row.field) + " typed \"" + row.keys + "\", ended by " + endNames[end]);
            // The field at its first value, committed and shown; another
            // field pending, so that Commit and Revert are offered.
            ASSERT_TRUE(field->set(start[row.field]));
            if (commit->isEnabled())
                QTest::mouseClick(commit, Qt::LeftButton);
            ASSERT_TRUE(message->findMessageField("other")->set(++other % 200));
            settle();
            binders[0]->updateUi();
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))  // whatever an earlier case left
                spin->interpretText();
            binders[0]->updateSingleUi(w);
            ASSERT_EQ(entryOf(w), fieldAsShownBy(w, field));
            ASSERT_TRUE(commit->isEnabled());

            w->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(w->hasFocus());
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                edit->selectAll();
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
                spin->selectAll();
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->lineEdit()->selectAll();
            else
                static_cast<QPlainTextEdit*>(w)->selectAll();
            for (const char* key = row.keys; *key; ++key) {
                if (*key == '\b')
                    QTest::keyClick(w, Qt::Key_Backspace);
                else
                    QTest::keyClick(w, *key);
                binders[0]->updateUi();  // a refresh between two keys
            }
            EXPECT_EQ(entryOf(w), row.typed);
            const bool area = qobject_cast<QPlainTextEdit*>(w) != nullptr;
            const std::string ended = row.value ? row.value : start[row.field];
            EXPECT_EQ(field->get(), area ? ended : start[row.field]) << "while typing";

            const std::size_t sends = driver.sent().size();
            switch (end) {
            case Return:
                QTest::keyClick(w, Qt::Key_Return);
                break;
            case Tab:
                if (qobject_cast<QPlainTextEdit*>(w))
                    nextToTabTo(w)->setFocus(Qt::TabFocusReason);  // Tab types a tab there
                else
                    QTest::keyClick(w, Qt::Key_Tab);
                EXPECT_FALSE(w->hasFocus());
                break;
            case Commit:
                QTest::mouseClick(commit, Qt::LeftButton);
                break;
            case Revert:
                QTest::mouseClick(revert, Qt::LeftButton);
                break;
            case OnTheFly:
                QTest::mouseClick(onTheFly, Qt::LeftButton);
                EXPECT_TRUE(kx->commitOnTheFly);
                break;
            case WindowClosed:
                panel->hide();
                activate();
                break;
            }
            // At once: the edit ended shows the field (a revert then moves
            // the field back, which the form's refresh shows).
            if (end != Revert) {
                EXPECT_EQ(field->get(), ended);
                EXPECT_EQ(entryOf(w), fieldAsShownBy(w, field)) << "right after the end";
                if (end == OnTheFly)
                    QTest::mouseClick(onTheFly, Qt::LeftButton);  // off again
                QTest::mouseClick(commit, Qt::LeftButton);  // nothing to do after Commit
            }
            settle();
            binders[0]->updateUi();  // the form's refresh
            EXPECT_EQ(entryOf(w), fieldAsShownBy(w, field)) << "after the commit";
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                EXPECT_EQ(combo->currentIndex(), combo->findText(QString::fromStdString(field->get())));
            }
            if (end != Revert) {
                EXPECT_GT(driver.sent().size(), sends);
            }
            std::vector<unsigned char> bytes = lastSent();
            ASSERT_FALSE(bytes.empty());
            ASSERT_TRUE(decoded->unpack(ICDRawData{bytes.data(), bytes.size()}, false));
            for (unsigned int i = 0; i < message->size(); ++i) {
                std::string sent = decoded->getMessageField(i)->get();
                sent.erase(sent.find_last_not_of('\0') + 1);  // a string's filling
                EXPECT_EQ(sent, message->getMessageField(i)->get()) << message->getMessageField(i)->getName();
            }
        }
    }
}

// With Commit On the Fly, no key a user types sends anything, nor changes
// the field: the end of the edit commits the entry once, and so does each
// arrow step of a spin box; a refused entry sends nothing.
TEST_F(PanelOverEdits, CommitOnTheFlySendsAtTheEndOfAnEditAndAtEachStepNeverOnAKey)
{
    panel->show();
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    QTest::mouseClick(child<QCheckBox>("commit_onthefly_checkBox"), Qt::LeftButton);
    ASSERT_TRUE(kx->commitOnTheFly);
    ICDMessage* message = handler->findMessage("Edits");
    ASSERT_TRUE(message);
    auto widgetOf = [&](const char* name) {
        const auto binders = message->findMessageField(name)->uiObjectsOf<QICDObjectMessageField>();
        return binders.empty() ? nullptr : binders[0]->getUiList().value(0);
    };
    // The values of the last frame sent.
    auto lastSent = [&](const char* name) {
        QDrevik decoder("");
        EXPECT_TRUE(decoder.parseXMLConfig(description.toStdString(), &factory));
        std::vector<unsigned char> bytes;
        for (const auto& sent : driver.sent())
            if (sent.id == 1)
                bytes = sent.bytes;
        ICDMessage* decoded = decoder.findMessage("Edits");
        EXPECT_TRUE(decoded->unpack(ICDRawData{bytes.data(), bytes.size()}, false));
        return decoded->findMessageField(name)->get();
    };

    struct Row {
        const char* field;
        const char* keys;
        const char* held;  // sent at the end; null: refused, nothing sent
    };
    const Row rows[] = {
        {"count", "250", "250"},  // line edit
        {"gain", "345", "345"},   // spin box
        {"count", "-", nullptr},
        {"gain", "99999", nullptr},  // beyond its 16 bits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " typed " + row.keys);
        ICDGenericMessageField* field = message->findMessageField(row.field);
        QWidget* w = widgetOf(row.field);
        ASSERT_TRUE(field && w);
        const std::string start = field->get();
        w->setFocus(Qt::MouseFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
        else
            static_cast<QAbstractSpinBox*>(w)->selectAll();
        const std::size_t before = driver.sent().size();
        for (const char* key = row.keys; *key; ++key) {
            QTest::keyClick(w, *key);
            settle();
            EXPECT_EQ(driver.sent().size(), before) << "after " << *key;
            EXPECT_EQ(field->get(), start) << "after " << *key;
        }
        QTest::keyClick(w, Qt::Key_Return);
        settle();
        if (row.held) {
            EXPECT_EQ(driver.sent().size(), before + 1);
            EXPECT_EQ(field->get(), row.held);
            EXPECT_EQ(lastSent(row.field), row.held);
        } else {
            EXPECT_EQ(driver.sent().size(), before);
            EXPECT_EQ(field->get(), start);
        }
    }

    // Each arrow step is one frame, from the value the field holds.
    auto* gain = qobject_cast<QSpinBox*>(widgetOf("gain"));
    ASSERT_TRUE(gain);
    for (const char* held : {"346", "347"}) {
        const std::size_t before = driver.sent().size();
        QTest::keyClick(gain, Qt::Key_Up);
        settle();
        EXPECT_EQ(driver.sent().size(), before + 1);
        EXPECT_EQ(lastSent("gain"), held);
    }
}


// The generated form of typing.xml over the same panel.
class PanelOverTyping : public PanelOverItem {
protected:
    QString descriptionSource() override { return TEST_DATA_DIR "/typing.xml"; }
};

// Nothing pending, the user clicks a line edit or spin box of the generated
// form, types without Return and clicks Commit, Revert or Commit On the
// Fly. While the user types, Commit and Revert are offered; the click ends
// the edit, reading the whole entry once as Return would, then acts:
// Commit sends the entry, Revert brings the field back and sends nothing,
// a switch of Commit On the Fly commits it or leaves it pending (and
// offered), by the mode the dispatcher finds when it hears of the change.
// No click is lost.
TEST_F(PanelOverTyping, AClickWithTheFirstEditStillOpenEndsItAndActs)
{
    enum End { Commit, Revert, OnTheFlyOff, OnTheFlyOn };
    struct Row {
        const char* field;
        const char* keys;  // typed over the selected entry
        End end;
        const char* held;  // getField afterwards, and what the last frame carries
        bool sends;
        bool pending = false;  // left pending afterwards
    };
    const Row rows[] = {
        {"name", "ab", Commit, "ab", true},         // string line edit
        {"name", "abcdefgh", Commit, "x", false},    //   too long: refused, nothing to commit
        {"count", "151", Commit, "151", true},      // number line edit
        {"gain", "345", Commit, "345", true},       // spin box
        {"name", "ab", Revert, "x", false},
        {"count", "151", Revert, "150", false},
        {"gain", "345", Revert, "12", false},
        {"name", "ab", OnTheFlyOff, "ab", true},
        {"count", "-7", OnTheFlyOff, "-7", true},
        {"gain", "-345", OnTheFlyOff, "-345", true},
        {"name", "ab", OnTheFlyOn, "ab", false, true},
        {"gain", "-345", OnTheFlyOn, "-345", false, true},
    };
    const char* const endNames[] = {"Commit", "Revert", "Commit On the Fly off", "Commit On the Fly on"};
    QToolButton* commit = button("commit_toolButton");
    QToolButton* revert = button("revert_toolButton");
    auto* onTheFly = child<QCheckBox>("commit_onthefly_checkBox");
    panel->show();
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    button("play_toolButton")->click();
    settle();
    ASSERT_TRUE(bus->isStarted());
    ICDMessage* message = handler->findMessage("Typing");
    ASSERT_TRUE(message);
    QDrevik decoder("");
    ASSERT_TRUE(decoder.parseXMLConfig(description.toStdString(), &factory));
    auto lastSent = [&](const char* name) {
        std::vector<unsigned char> bytes;
        for (const auto& sent : driver.sent())
            if (sent.id == 1)
                bytes = sent.bytes;
        ICDMessage* decoded = decoder.findMessage("Typing");
        if (bytes.empty() || !decoded->unpack(ICDRawData{bytes.data(), bytes.size()}, false))
            return std::string("nothing decoded");
        std::string text = decoded->findMessageField(name)->get();
        text.erase(text.find_last_not_of('\0') + 1);  // a string's filling
        return text;
    };
    const std::map<std::string, std::string> start{{"name", "x"}, {"count", "150"}, {"gain", "12"}};

    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " typed \"" + row.keys + "\", then " + endNames[row.end]);
        ICDGenericMessageField* field = message->findMessageField(row.field);
        ASSERT_TRUE(field);
        const auto binders = field->uiObjectsOf<QICDObjectMessageField>();
        ASSERT_EQ(binders.size(), 1u);
        QWidget* w = binders[0]->getUiList().value(0);
        ASSERT_TRUE(w);
        EXPECT_STREQ(w->metaObject()->className(), row.field == std::string("gain") ? "QSpinBox" : "QLineEdit");
        // Every field at its first value, committed: nothing pending.
        for (const auto& [name, value] : start)
            ASSERT_TRUE(message->findMessageField(name)->set(value));
        settle();
        if (commit->isEnabled()) {
            const std::size_t before = driver.sent().size();
            QTest::mouseClick(commit, Qt::LeftButton);
            settle();
            ASSERT_TRUE(driver.waitForSends(before + 1));
        }
        ASSERT_FALSE(commit->isEnabled());
        ASSERT_FALSE(revert->isEnabled());
        if (row.end == OnTheFlyOff)
            QTest::mouseClick(onTheFly, Qt::LeftButton);  // on while the user types
        ASSERT_EQ(kx->commitOnTheFly, row.end == OnTheFlyOff);

        QTest::mouseClick(w, Qt::LeftButton);
        ASSERT_TRUE(w->hasFocus());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
        else
            static_cast<QAbstractSpinBox*>(w)->selectAll();
        for (const char* key = row.keys; *key; ++key)
            QTest::keyClick(w, *key);
        settle();
        EXPECT_EQ(field->get(), start.at(row.field)) << "while typing";
        EXPECT_TRUE(commit->isEnabled()) << "while typing";
        EXPECT_TRUE(revert->isEnabled()) << "while typing";

        const std::size_t sends = driver.sent().size();
        switch (row.end) {
        case Commit:
            QTest::mouseClick(commit, Qt::LeftButton);
            break;
        case Revert:
            QTest::mouseClick(revert, Qt::LeftButton);
            break;
        case OnTheFlyOff:
        case OnTheFlyOn:
            QTest::mouseClick(onTheFly, Qt::LeftButton);
            EXPECT_EQ(kx->commitOnTheFly, row.end == OnTheFlyOn);
            break;
        }
        settle();
        binders[0]->updateUi();  // the form's refresh
        EXPECT_EQ(field->get(), row.held);
        EXPECT_EQ(entryOf(w), fieldAsShownBy(w, field));
        // A switch of Commit On the Fly races with the dispatcher: the entry
        // is read (and its change queued) as the check box takes the focus,
        // and the change is committed or left pending by the mode in force
        // when the dispatcher hears of it, before or after the switch.
        // Either way nothing is lost and the bar tells which.
        const bool switched = row.end == OnTheFlyOn || row.end == OnTheFlyOff;
        const bool pending = switched ? field->hasPendingChanges() : row.pending;
        if (switched ? !pending : row.sends) {
            ASSERT_TRUE(driver.waitForSends(sends + 1));
            EXPECT_EQ(lastSent(row.field), row.held);
        } else {
            EXPECT_EQ(driver.sent().size(), sends);
        }
        EXPECT_EQ(field->hasPendingChanges(), pending);
        EXPECT_EQ(commit->isEnabled(), pending) << "once done";
        EXPECT_EQ(revert->isEnabled(), pending) << "once done";
        if (row.end == OnTheFlyOn) {
            QTest::mouseClick(onTheFly, Qt::LeftButton);  // off again
            ASSERT_FALSE(kx->commitOnTheFly);
        }
    }

    // An edit ended on the field's own value leaves nothing pending: the
    // offer goes with the edit.
    QTest::mouseClick(commit, Qt::LeftButton);  // what the last case left pending
    settle();
    ASSERT_FALSE(commit->isEnabled());
    QWidget* w = message->findMessageField("count")->uiObjectsOf<QICDObjectMessageField>()[0]->getUiList().value(0);
    QTest::mouseClick(w, Qt::LeftButton);
    static_cast<QLineEdit*>(w)->selectAll();
    QTest::keyClicks(w, "150");
    settle();
    EXPECT_TRUE(commit->isEnabled());
    QTest::keyClick(w, Qt::Key_Return);
    settle();
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_FALSE(revert->isEnabled());
}

}  // namespace
