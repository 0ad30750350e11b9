// The buzzer engine through a real dispatcher and the buzzers' Python
// session: which value texts and expressions ring, what a received text can
// and cannot do, the two triggers, read-only fields, the flash of the
// field's widgets around the beep, and Python staying free while it beeps.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AutomationTestSupport.h"
#include "BuzzerProducer.h"
#include "BuzzerSound.h"
#include "EngineBench.h"
#include "ICDUiBuzzerObject.h"
#include "PySession.h"
#include "QICDObjectMessage.h"
#include "StubEventTree.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr unsigned int kOnFront = 1;
constexpr unsigned int kOnLevel = 0;

// Notes every beep; a beep may be held until the test lets it go.
class BeepRecorder {
public:
    BeepRecorder()
    {
        setBeepFunction([this](unsigned int frequency, unsigned int duration) {
            {
                std::lock_guard<std::mutex> lock(_lock);
                _beeps.emplace_back(frequency, duration);
            }
            started.open();
            if (_hold)
                release.wait();
        });
    }
    ~BeepRecorder() { setBeepFunction(nullptr); }
    void holdBeeps() { _hold = true; }
    std::vector<std::pair<unsigned int, unsigned int>> beeps()
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _beeps;
    }
    stub::Gate started;
    stub::Gate release;

private:
    std::mutex _lock;
    std::vector<std::pair<unsigned int, unsigned int>> _beeps;
    std::atomic<bool> _hold{false};
};

// Processes GUI events until `done` holds; false after 10 s.
template <class Done>
bool processUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class BuzzerEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        autotest::app();
        ASSERT_TRUE(bench.loaded) << bench.iface.handler->getparseXMLError();
        ASSERT_NE(BuzzerProducer::_session, nullptr);
        bench.busStarted();
    }
    std::unique_ptr<ICDUiBuzzerObject> buzzer(const char* message, const char* field, const char* expression,
                                              unsigned int trigger = kOnLevel, const char* sheet = "")
    {
        ICDGenericMessageField* f = bench.field(message, field);
        const unsigned int watched = f->isReadOnly() ? ICD_EVENT_ONRECEIVEDMESSAGE : ICD_EVENT_ONSENTMESSAGES;
        return std::make_unique<ICDUiBuzzerObject>(bench.message(message), field,
                                                   new BuzzerEvent{watched, trigger, expression},
                                                   new BuzzerData{440, 25, 1, sheet});
    }
    // The end of a transmit cycle, as the bus UI object raises it.
    void transmitCycleEnds() { bench.send(ICD_EVENT_ONSENTMESSAGES); bench.settle(); }

    EngineBench bench{"buzzer.xml"};
    BeepRecorder recorder;
};

TEST_F(BuzzerEngine, ValueTextsAndExpressions)
{
    struct Case {
        const char* title;
        const char* field;
        const char* value;
        const char* expression;
        std::size_t beeps;   // after two evaluations
        std::string report;  // the line each evaluation writes first; empty: none
    };
    const std::vector<Case> cases = {
        {"12 with val > 10 rings", "level", "12", "val > 10", 2, ""},
        {"a true value that is not True never rings", "level", "12", "1", 0, ""},
        {"false expression", "level", "3", "val > 10", 0, ""},
        {"a boolean's text is no Python value", "flag", "true", "val", 0, "error on set\n"},
        {"a string with a blank", "text", "a b", "True", 0, "error on set\n"},
        {"a quoted string is a literal", "text", "'on'", "val == 'on'", 2, ""},
        {"a syntax error at each evaluation", "level", "12", "val >", 0, "error on statement (val >)\n"},
        // Reported, and the program lives on.
        {"SystemExit", "level", "12", "__import__('sys').exit(3)", 0,
         "error on statement (__import__('sys').exit(3))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(bench.field("Tx", c.field)->set(std::string(c.value)));
        const std::size_t before = recorder.beeps().size();
        auto engine = buzzer("Tx", c.field, c.expression);
        CaptureStderr();
        transmitCycleEnds();
        transmitCycleEnds();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(recorder.beeps().size() - before, c.beeps);
        if (c.report.empty()) {
            EXPECT_EQ(err, "");
        } else {
            // Each evaluation: our line, then Python's report of the error.
            const std::size_t first = err.find(c.report);
            EXPECT_EQ(first, 0u) << err;
            EXPECT_NE(err.find(c.report, first + 1), std::string::npos) << err;
        }
    }
    EXPECT_EQ(recorder.beeps().front(), (std::pair<unsigned int, unsigned int>{440, 25}));
}

// A received text is what stands before its first NUL: the padding of a
// shorter text, and whatever a peer left behind it, are no part of `val`.
TEST_F(BuzzerEngine, AReceivedTextIsReadUpToItsFirstNul)
{
    struct Case {
        const char* title;
        std::string bytes;  // the 8 bytes of a Status reception
        const char* expression;
        std::size_t beeps;
        const char* report;  // the first line written; empty: none
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"a padded number", "12\0\0\0\0\0\0"s, "val == 12", 1, ""},
        {"a padded quoted text", "'hi'\0\0\0\0"s, "val == 'hi'", 1, ""},
        {"bytes after the first NUL", "7\0'x'\0\0\0"s, "val == 7", 1, ""},
        {"a full-length text", "'abcdef'"s, "val == 'abcdef'", 1, ""},
        {"a full-length number", "12345678"s, "val == 12345678", 1, ""},
        // Nothing before the NUL is no literal, as a text that is not one.
        {"an empty text", std::string(8, '\0'), "True", 0, "error on set\n"},
        {"a text that is no literal", "hi there"s, "True", 0, "error on set\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(c.bytes.size(), 8u);
        const std::size_t before = recorder.beeps().size();
        auto engine = buzzer("Status", "text", c.expression);
        std::string bytes = c.bytes;
        CaptureStderr();
        ASSERT_TRUE(bench.iface.handler->OnMessageReceive(7, reinterpret_cast<unsigned char*>(&bytes[0]), 8));
        bench.settle();
        const std::string err = GetCapturedStderr();
        ASSERT_EQ(bench.field("Status", "text")->get(), std::string(c.bytes.c_str()))
            << "the field reads up to its first NUL";
        EXPECT_EQ(recorder.beeps().size() - before, c.beeps);
        if (*c.report == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.find(c.report), 0u) << err;
            EXPECT_EQ(err.find("null bytes"), std::string::npos) << err;
        }
    }
}

// On front: only a change of the text before the NUL counts.
TEST_F(BuzzerEngine, OnFrontIgnoresChangesBehindTheFirstNul)
{
    auto engine = buzzer("Status", "text", "val == 12", kOnFront);
    using namespace std::string_literals;
    for (std::string bytes : {"12\0\0\0\0\0\0"s, "12\0junk\0\0"s, "13\0\0\0\0\0\0"s, "12\0\0\0\0\0\0"s}) {
        ASSERT_TRUE(bench.iface.handler->OnMessageReceive(7, reinterpret_cast<unsigned char*>(&bytes[0]), 8));
        bench.settle();
    }
    EXPECT_EQ(recorder.beeps().size(), 2u);
}

TEST_F(BuzzerEngine, AReceivedTextRunsNothing)
{
    const std::string marker = ::testing::TempDir() + "buzzer_marker";
    std::remove(marker.c_str());
    const std::string text = "__import__('os').system('touch " + marker + "')";
    ASSERT_TRUE(bench.field("Tx", "text")->set(text));
    auto engine = buzzer("Tx", "text", "True");
    CaptureStderr();
    transmitCycleEnds();
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("error on set\n"), 0u) << err;
    EXPECT_EQ(std::fopen(marker.c_str(), "r"), nullptr) << "the received text ran";
    EXPECT_TRUE(recorder.beeps().empty());
}

TEST_F(BuzzerEngine, OnFrontEvaluatesAtChangesOnLevelAtEveryEvent)
{
    struct Case {
        unsigned int trigger;
        std::vector<const char*> values;  // one per transmit cycle
        std::size_t beeps;
    };
    const std::vector<Case> cases = {
        // The first event counts as a change when the text is not empty.
        {kOnFront, {"12", "12", "13", "5", "12"}, 3},
        {kOnLevel, {"12", "12", "13", "5", "12"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger == kOnFront ? "on front" : "on level");
        const std::size_t before = recorder.beeps().size();
        auto engine = buzzer("Tx", "level", "val > 10", c.trigger);
        for (const char* value : c.values) {
            ASSERT_TRUE(bench.field("Tx", "level")->set(std::string(value)));
            transmitCycleEnds();
        }
        EXPECT_EQ(recorder.beeps().size() - before, c.beeps);
    }
}

TEST_F(BuzzerEngine, ReadOnlyFieldEvaluatesAfterEveryReception)
{
    auto engine = buzzer("Report", "level", "val == 7");
    unsigned char seven = 7;
    unsigned char one = 1;
    ASSERT_TRUE(bench.iface.handler->OnMessageReceive(3, &seven, 1));
    bench.settle();
    EXPECT_EQ(recorder.beeps().size(), 1u);
    // Another message's reception: the field still says 7.
    ASSERT_TRUE(bench.iface.handler->OnMessageReceive(5, &one, 1));
    bench.settle();
    EXPECT_EQ(recorder.beeps().size(), 2u);
    // The end of a transmit cycle is not watched for a read-only field.
    transmitCycleEnds();
    EXPECT_EQ(recorder.beeps().size(), 2u);
}

// A frame of the message's form holding a widget of the field, found through
// the message's binder.
struct FieldForm {
    FieldForm(ICDMessage* message, ICDGenericMessageField* field) : binder(message, nullptr)
    {
        auto* layout = new QVBoxLayout(&frame);
        edit = new QLineEdit(&frame);
        edit->setObjectName(QString::fromStdString(message->getAbstractObjectName() + field->getUiIdentifierName() +
                                                   "___FIELDTAG___") +
                            "edit");
        layout->addWidget(edit);
        binder.frames = {&frame};
    }
    QFrame frame;
    QLineEdit* edit;
    QICDObjectMessage binder;
};

TEST_F(BuzzerEngine, RingFlashesTheFieldsWidgetAroundOneBeep)
{
    FieldForm form(bench.message("Tx"), bench.field("Tx", "level"));
    form.edit->setStyleSheet("color: blue");
    ASSERT_TRUE(bench.field("Tx", "level")->set(std::string("12")));
    auto engine = buzzer("Tx", "level", "val > 10", kOnLevel, "background: red");
    ASSERT_EQ(engine->widgets(), QList<QWidget*>{form.edit});
    // Changed after the engine was made: the saved one comes back.
    form.edit->setStyleSheet("color: green");

    recorder.holdBeeps();
    bench.send(ICD_EVENT_ONSENTMESSAGES);
    ASSERT_TRUE(recorder.started.wait());
    EXPECT_TRUE(processUntil([&] { return form.edit->styleSheet() == "background: red"; }))
        << form.edit->styleSheet().toStdString();
    recorder.release.open();
    bench.settle();
    EXPECT_TRUE(processUntil([&] { return form.edit->styleSheet() == "color: blue"; }))
        << form.edit->styleSheet().toStdString();
    EXPECT_EQ(recorder.beeps(), (std::vector<std::pair<unsigned int, unsigned int>>{{440, 25}}));
}

TEST_F(BuzzerEngine, AWidgetDeletedBeforeTheRestoreIsSkipped)
{
    auto form = std::make_unique<FieldForm>(bench.message("Tx"), bench.field("Tx", "level"));
    ASSERT_TRUE(bench.field("Tx", "level")->set(std::string("12")));
    auto engine = buzzer("Tx", "level", "val > 10", kOnLevel, "background: red");
    recorder.holdBeeps();
    bench.send(ICD_EVENT_ONSENTMESSAGES);
    ASSERT_TRUE(recorder.started.wait());
    form.reset();  // the form goes while the beep sounds
    recorder.release.open();
    bench.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine->widgets().isEmpty());
}

TEST_F(BuzzerEngine, PythonStaysFreeWhileItBeeps)
{
    ASSERT_TRUE(bench.field("Tx", "level")->set(std::string("12")));
    auto engine = buzzer("Tx", "level", "val > 10");
    recorder.holdBeeps();
    bench.send(ICD_EVENT_ONSENTMESSAGES);
    ASSERT_TRUE(recorder.started.wait());
    // Another thread runs Python in the same session meanwhile.
    auto other = std::async(std::launch::async, [] { return BuzzerProducer::_session->eval("seen = val"); });
    const bool done = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    recorder.release.open();
    ASSERT_TRUE(done) << "Python waited for the beep";
    EXPECT_EQ(other.get(), 0);
    bench.settle();
}

TEST_F(BuzzerEngine, ValidityAndAnInertEngine)
{
    EXPECT_TRUE(ICDUiBuzzerObject::isValid(bench.message("Report"), "level"));
    EXPECT_TRUE(ICDUiBuzzerObject::isValid(bench.message("Tx"), "text"));
    EXPECT_FALSE(ICDUiBuzzerObject::isValid(bench.message("Tx"), "absent"));
    EXPECT_FALSE(ICDUiBuzzerObject::isValid(nullptr, "level"));
    ICDUiBuzzerObject engine(bench.message("Tx"), "absent", new BuzzerEvent{ICD_EVENT_ONSENTMESSAGES, 0, "True"},
                             new BuzzerData{1, 1, 1, ""});
    EXPECT_EQ(engine.watchedField(), nullptr);
    EXPECT_FALSE(engine.consumeICDEvent(ICD_EVENT_ONSENTMESSAGES, 1));
}

}  // namespace
