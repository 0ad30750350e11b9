// The offer of kinds per message or field, making automations and
// forgetting them, and the registration of producers.

#include <gtest/gtest.h>

#include <memory>

#include "AutomationTestSupport.h"

namespace {

using namespace autotest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Works on the one factory of the process, whose record of applied kinds outlives a test.
// Automations are therefore made through make(), so that TearDown() can take them out again; one
// left behind would shorten the offer that the next test sees for the same target.
class Factory : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    QList<QString> offer(const char* m, const char* f) { return factory->availlables(message(m), f); }
    // Makes an automation and keeps it until the test ends.
    QAutomationObject* make(const char* type, const char* m, const char* f)
    {
        // The parent is null, which leaves the pointer in made as the only owner.
        QAutomationObject* a = factory->make(type, iface().handler.get(), message(m), f, nullptr);
        if (a)
            made.emplace_back(a);
        return a;
    }
    void TearDown() override
    {
        // The target is rebuilt from the automation itself, with an empty name for the message.
        // The result is ignored, since a test may have removed the automation already and a
        // repeatable kind is not recorded. The automations are still alive here, as made is
        // destroyed later.
        for (auto& a : made)
            factory->remove(a->message(), a->field() ? QString::fromStdString(a->field()->getName()) : QString(),
                            a.get());
    }

    AutomationFactory* factory = AutomationFactory::getInstance();
    std::vector<std::unique_ptr<QAutomationObject>> made;
};

// Both groups are in name order: for Tx/word the engine kinds end with Pulse, and the decorators
// start again at Buzzer. An unknown field gets an empty offer.
TEST_F(Factory, OffersValidEngineKindsFirstThenDecorators)
{
    struct Case {
        const char* message;
        const char* field;
        QList<QString> offer;
    };
    const std::vector<Case> cases = {
        {"Tx", "word", {"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}},
        {"Tx", "real", {"AutoIncrement", "Counter", "Buzzer", "Marker", "WidgetGeoCoordinate", "WidgetSelector"}},
        {"Tx", "flag", {"Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}},
        {"Tx", "label", {"Counter", "Buzzer", "Marker", "WidgetSelector"}},
        {"Report", "level", {"Counter", "Buzzer", "Marker", "WidgetSelector"}},
        {"Notice", "text", {"Counter", "Buzzer", "Marker", "WidgetLogger", "WidgetSelector"}},
        {"Tx", "", {"Counter", "Decline", "Loop", "Trigger", "JunctionMessageField", "Marker", "Tap"}},
        {"TxPeriodic", "", {"Counter", "Decline", "Trigger", "JunctionMessageField", "Marker", "Tap"}},
        {"Tx", "absent", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offer(c.message, c.field), c.offer) << c.message << "/" << c.field;

    EXPECT_EQ(stdoutOf([&] { offer("Tx", "word"); }), "AutomationFactory::availlables AutoIncrement,Counter,Pulse,Buzzer,Marker,WidgetSelector\n");
}

TEST_F(Factory, AnAppliedEngineKindRemovesEveryEngineKindAndADecoratorIsOfferedOnce)
{
    QAutomationObject* ramp = make("AutoIncrement", "Tx", "speed");
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->name(), "AutoIncrement");
    // Counter and Pulse are gone along with AutoIncrement, since a target takes one engine kind at
    // a time. The decorators stay.
    EXPECT_EQ(offer("Tx", "speed"), (QList<QString>{"Buzzer", "Marker", "WidgetSelector"}));
    QAutomationObject* marker = make("Marker", "Tx", "speed");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(offer("Tx", "speed"), (QList<QString>{"Buzzer", "WidgetSelector"}));
    // Another target of the same message is not affected.
    EXPECT_EQ(offer("Tx", "word"), (QList<QString>{"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}));

    EXPECT_TRUE(factory->remove(message("Tx"), "speed", marker));
    EXPECT_EQ(offer("Tx", "speed"), (QList<QString>{"Buzzer", "Marker", "WidgetSelector"}));
    EXPECT_TRUE(factory->remove(message("Tx"), "speed", ramp));
    // The first call dropped the record, so the same pointer is no longer found. The object itself
    // still lives in made.
    EXPECT_FALSE(factory->remove(message("Tx"), "speed", ramp));
    EXPECT_EQ(offer("Tx", "speed"), (QList<QString>{"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}));
    EXPECT_FALSE(factory->remove(message("Tx"), "speed", nullptr));
}

// Tap is the fake kind with unique set to false. Nothing is recorded for it, so a second one can
// be made for the same target and remove() has nothing to find.
TEST_F(Factory, ARepeatableKindStaysOnOfferAndIsNeverRecorded)
{
    QAutomationObject* first = make("Tap", "Tx", "");
    QAutomationObject* second = make("Tap", "Tx", "");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(offer("Tx", ""), (QList<QString>{"Counter", "Decline", "Loop", "Trigger", "JunctionMessageField", "Marker", "Tap"}));
    EXPECT_FALSE(factory->remove(message("Tx"), "", first));
}

TEST_F(Factory, MakeOfAnUnknownOrDecliningKindGivesNullAndRecordsNothing)
{
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(make("Nope", "Tx", "word"), nullptr); }),
              "AutomationFactory::make Nope -> 0\n");
    // Decline passes isValid() and so is on offer, but its make_new() returns null.
    EXPECT_EQ(make("Decline", "Tx", ""), nullptr);
    EXPECT_EQ(make("AutoIncrement", "Report", "level"), nullptr);  // request-type message
    EXPECT_EQ(make("AutoIncrement", "Tx", ""), nullptr);           // no field
    // Full offers for both targets show that none of the failed attempts was recorded.
    EXPECT_EQ(offer("Tx", ""), (QList<QString>{"Counter", "Decline", "Loop", "Trigger", "JunctionMessageField", "Marker", "Tap"}));
    EXPECT_EQ(offer("Tx", "word"), (QList<QString>{"AutoIncrement", "Counter", "Pulse", "Buzzer", "Marker", "WidgetSelector"}));

    QAutomationObject* made = nullptr;
    const std::string line = stdoutOf([&] { made = make("Counter", "Tx", "word"); });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(line, "AutomationFactory::make Counter -> " +
                        QString::number(reinterpret_cast<quintptr>(made), 16).prepend("0x").toStdString() + "\n");
}

TEST_F(Factory, ASecondProducerOfARegisteredNameIsRefused)
{
    CaptureStderr();
    // Differs from the real Counter in two visible ways: it is a decorator and it declines. Had it
    // taken over the name, make() below would return null and the engine kinds would stay on
    // offer.
    FakeProducer impostor("Counter", true, FakeProducer::AnyTarget, true, /*declines=*/true);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: AutomationFactory already contains a producer named Counter\n");
    // The first producer still answers: an engine kind that makes automations.
    EXPECT_NE(make("Counter", "Tx", "level"), nullptr);
    EXPECT_EQ(offer("Tx", "level"), (QList<QString>{"Buzzer", "Marker", "WidgetSelector"}));
}

TEST_F(Factory, KeyNamesTheFieldAndTheMessageAddress)
{
    ICDMessage* m = message("Tx");
    // The address is padded with zeros to 16 lower-case digits, so 0x7f00 would give
    // "Speed@0000000000007f00". The log line of make() shows its address without padding.
    const QString hex = QString("%1").arg(reinterpret_cast<quintptr>(m), 16, 16, QChar('0'));
    EXPECT_EQ(AutomationFactory::_key(m, "Speed"), "Speed@" + hex);
    EXPECT_EQ(AutomationFactory::_key(m, ""), "@" + hex);
    EXPECT_EQ(hex.size(), 16);
    EXPECT_EQ(hex, hex.toLower());
}

}  // namespace
