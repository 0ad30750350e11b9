// The message binder: each field's widgets and unit labels found in the
// message's frames by the naming scheme, one field binder per field and
// frame, and transmit frames that follow the bus state.

#include "QICDObjectMessage.h"

#include <QFrame>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "WaitFor.h"

#include "ICDEvents.h"
#include "FormTestSupport.h"
#include "QICDFormWriter.h"
#include "QICDObjectMessageField.h"
#include "QtTestText.h"

using namespace formtest;

namespace {


// The field binders registered on a field, in registration order.
std::vector<QICDObjectMessageField*> bindersOf(ICDGenericMessageField* field)
{
    std::vector<QICDObjectMessageField*> binders;
    for (std::size_t i = 0; i < field->getUiObjectCount(); ++i)
        if (auto* b = dynamic_cast<QICDObjectMessageField*>(field->getUiObject(i)))
            binders.push_back(b);
    return binders;
}

class MessageBinder : public ::testing::Test {
protected:
    void SetUp() override { app(); }

    // The frame of `m` in a form of its own; the form is kept by the test.
    QWidget* loadFrame(ICDMessage* m)
    {
        forms.push_back(loadFragment(QICDFormWriter::messageUi(m)));
        EXPECT_TRUE(forms.back());
        if (!forms.back())
            return nullptr;
        auto* frame = forms.back()->findChild<QWidget*>(q(QICDFormWriter::messageFrameName(m)));
        if (!frame && forms.back()->objectName() == q(QICDFormWriter::messageFrameName(m)))
            frame = forms.back().get();
        EXPECT_NE(frame, nullptr);
        return frame;
    }

    template <class T>
    T* widget(const std::string& name)
    {
        for (auto& form : forms) {
            if (form->objectName() == q(name))
                if (auto* w = qobject_cast<T*>(form.get()))
                    return w;
            if (auto* w = form->findChild<T*>(q(name)))
                return w;
        }
        return nullptr;
    }

    // Declared first: the binders and forms below go before the items.
    InterfaceBuilder b;
    std::vector<std::unique_ptr<QWidget>> forms;
    std::vector<std::unique_ptr<QICDObjectMessage>> binders;
};

TEST_F(MessageBinder, EachFieldBindsOnlyItsOwnWidgetsAndShowsItsUnit)
{
    ICDMessage* m = b.message(7, "motion", false);
    ICDGenericMessageField* speed = b.field(m, {"int", 16, "speed", "spinbox", "", false, "m/s"});
    ICDGenericMessageField* speed2 = b.field(m, {"int", 16, "speed2", "", "", false, "km/h"});
    ICDGenericMessageField* label = b.field(m, {"double", 16, "gain", "label", "", false, "dB"});
    // Its unit label's name holds "speed_unit" too: both binders write it,
    // the field's own binder last.
    ICDGenericMessageField* maxSpeed = b.field(m, {"int", 16, "max_speed", "", "", false, "kn"});
    QWidget* frame = loadFrame(m);
    ASSERT_NE(frame, nullptr);
    // Emptied, so that only the binder can have written them.
    for (QLabel* unit : frame->findChildren<QLabel*>(QRegularExpression("_unit$")))
        unit->setText("");

    binders.emplace_back(new QICDObjectMessage(m, nullptr));
    binders.back()->frames = {frame};
    ASSERT_TRUE(binders.back()->connectUi());

    for (ICDGenericMessageField* f : {speed, speed2, label, maxSpeed}) {
        SCOPED_TRACE(f->getName());
        auto fieldBinders = bindersOf(f);
        ASSERT_EQ(fieldBinders.size(), 1u);
        EXPECT_EQ(fieldBinders[0]->parent(), frame);
        EXPECT_EQ(fieldBinders[0]->message, m);
        ASSERT_FALSE(fieldBinders[0]->getUiList().isEmpty());
        for (QWidget* w : fieldBinders[0]->getUiList())
            EXPECT_TRUE(w->objectName().startsWith(q(baseName(m, f)))) << w->objectName().toStdString();
        EXPECT_EQ(widget<QLabel>(f->getUiIdentifierName() + "_unit")->text().toStdString(), f->getUnit());
    }
    // "speed" is shown in one spin box and nothing else.
    EXPECT_EQ(bindersOf(speed)[0]->getUiList().size(), 1);
}

TEST_F(MessageBinder, FieldShownInTwoFramesGetsOneBinderPerFrame)
{
    ICDMessage* m = b.message(3, "twice", false);
    ICDGenericMessageField* f = b.field(m, {"uint", 8, "level", "", "", false, "%"});
    QWidget* first = loadFrame(m);
    QWidget* second = loadFrame(m);
    ASSERT_TRUE(first && second);

    binders.emplace_back(new QICDObjectMessage(m, nullptr));
    binders.back()->frames = {first, second};
    ASSERT_TRUE(binders.back()->connectUi());

    auto fieldBinders = bindersOf(f);
    ASSERT_EQ(fieldBinders.size(), 2u);
    EXPECT_EQ(fieldBinders[0]->parent(), first);
    EXPECT_EQ(fieldBinders[1]->parent(), second);
    for (QWidget* frame : {first, second}) {
        auto* unit = frame->findChild<QLabel*>("level_unit");
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->text(), "%");
    }
}

TEST_F(MessageBinder, FrameWithoutWidgetsOfTheFieldLeavesItsUnitLabelsAlone)
{
    ICDMessage* m = b.message(4, "partial", false);
    ICDGenericMessageField* f = b.field(m, {"uint", 8, "level", "", "", false, "%"});
    QWidget* bound = loadFrame(m);
    // A hand-made frame with the field's unit label but none of its widgets.
    QFrame handMade;
    auto* unit = new QLabel("keep", &handMade);
    unit->setObjectName("level_unit");

    binders.emplace_back(new QICDObjectMessage(m, nullptr));
    binders.back()->frames = {&handMade, bound};
    ASSERT_TRUE(binders.back()->connectUi());

    EXPECT_EQ(unit->text(), "keep");
    ASSERT_EQ(bindersOf(f).size(), 1u);
    EXPECT_EQ(bindersOf(f)[0]->parent(), bound);
    binders.clear();  // before the hand-made frame goes
}

TEST_F(MessageBinder, NullMessageOrNoFieldsBindsNothing)
{
    QFrame frame;
    QICDObjectMessage none(nullptr, nullptr);
    none.frames = {&frame};
    EXPECT_FALSE(none.connectUi());

    ICDMessage* empty = b.message(5, "empty", false);
    QWidget* emptyFrame = loadFrame(empty);
    QICDObjectMessage binder(empty, nullptr);
    binder.frames = {emptyFrame};
    EXPECT_TRUE(binder.connectUi());
    EXPECT_TRUE(emptyFrame->findChildren<QICDObjectMessageField*>().isEmpty());
}

// Through the handler's dispatcher thread, as in the running program.
TEST_F(MessageBinder, TransmitFramesFollowTheBusStateRequestFramesKeepTheirs)
{
    ICDMessage* rx = b.message(1, "rx", true);
    b.field(rx, {"uint", 8, "in"});
    ICDMessage* tx = b.message(2, "tx", false);
    b.field(tx, {"uint", 8, "out"});
    QWidget* rxFrame = loadFrame(rx);
    QWidget* txFrame = loadFrame(tx);
    for (auto [m, frame] : {std::pair{rx, rxFrame}, std::pair{tx, txFrame}}) {
        binders.emplace_back(new QICDObjectMessage(m, nullptr));
        binders.back()->frames = {frame};
        binders.back()->connectUi();
    }

    b.handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    ASSERT_TRUE(waitFor([&] { return !txFrame->isEnabled(); }));
    EXPECT_TRUE(rxFrame->isEnabled());

    b.handler->sendICDEvent(ICD_EVENT_ONBUSSTARTED);
    ASSERT_TRUE(waitFor([&] { return txFrame->isEnabled(); }));
    rxFrame->setEnabled(false);
    b.handler->sendICDEvent(ICD_EVENT_ONBUSSTOPPED);
    ASSERT_TRUE(waitFor([&] { return !txFrame->isEnabled(); }));
    EXPECT_FALSE(rxFrame->isEnabled());
}

TEST_F(MessageBinder, AnEventIsTakenOncePerSequenceNumber)
{
    ICDMessage* tx = b.message(2, "tx", false);
    QWidget* frame = loadFrame(tx);
    QICDObjectMessage binder(tx, nullptr);
    binder.frames = {frame};

    // On the GUI thread the change is made at once.
    EXPECT_TRUE(binder.consumeICDEvent(ICD_EVENT_ONBUSSTOPPED, 5));
    EXPECT_FALSE(frame->isEnabled());
    frame->setEnabled(true);
    EXPECT_FALSE(binder.consumeICDEvent(ICD_EVENT_ONBUSSTOPPED, 5));
    EXPECT_TRUE(frame->isEnabled());
}

TEST_F(MessageBinder, FrameDestroyedBeforeTheBusEventIsLeftOut)
{
    ICDMessage* tx = b.message(2, "tx", false);
    b.field(tx, {"uint", 8, "out"});
    QWidget* dropped = loadFrame(tx);
    QWidget* kept = loadFrame(tx);
    QICDObjectMessage binder(tx, nullptr);
    binder.frames = {dropped, kept};
    binder.connectUi();

    forms.front().reset();  // the form of `dropped`
    EXPECT_EQ(binder.frames, QList<QWidget*>{kept});
    EXPECT_TRUE(binder.consumeICDEvent(ICD_EVENT_ONBUSSTOPPED, 1));
    EXPECT_FALSE(kept->isEnabled());
}

}  // namespace
