// Signals connected from scripts: to Python callables through bridges, and to
// slots of other objects.
#include "BrellisTestSupport.h"

#include "Probe.h"
#include "tranferQtObject.h"

#include <QPushButton>
#include <QSpinBox>

#include <memory>
#include <thread>

using brellistest::Script;

namespace {

// The script sees the probes as p and q, and record() collects what a bridge delivers. Signals are
// emitted from C++ or from scripts, and the tests compare the list calls afterwards.
class SignalBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script.put("p", &probe);
        script.put("q", &other);
        // record() stores its whole argument tuple, so the number of arguments is checked too: a
        // signal without parameters shows as () and one with the value 321 as (321,).
        ASSERT_EQ(script.run("calls = []\n"
                             "def record(*args):\n"
                             "    calls.append(args)\n"),
                  0);
    }

    std::string calls() { return script.repr("calls"); }

    // Declared before the probes and so destroyed after them: the senders go first, while the
    // session their bridges call still exists.
    Script script;
    Probe probe;
    Probe other;
};

TEST_F(SignalBridge, WidgetSignalsReachCallablesWithTheirValues)
{
    QPushButton button;
    // Makes clicked(bool) carry a changing state: the first click sends True, the second False.
    button.setCheckable(true);
    QSpinBox spin;
    // A spin box stops at 99 by default, which would turn the 321 set below into 99.
    spin.setMaximum(1000);
    script.put("button", &button);
    script.put("spin", &spin);
    ASSERT_EQ(script.run("r = b.connect(button, 'clicked(bool)', record), "
                         "b.connect(spin, 'valueChanged(int)', record)"),
              0);
    EXPECT_EQ(script.repr("r"), "(True, True)");
    button.click();
    button.click();
    spin.setValue(321);
    EXPECT_EQ(calls(), "[(True,), (False,), (321,)]");
    EXPECT_EQ(script.err(), "");
}

TEST_F(SignalBridge, ArgumentsOfEveryKindAreConverted)
{
    ASSERT_EQ(script.run("r = [b.connect(p, s, record) for s in "
                         "('fired()', 'textSent(QString)', 'countChanged(int)')]"),
              0);
    EXPECT_EQ(script.repr("r"), "[True, True, True]");
    emit probe.fired();
    emit probe.textSent(QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
    probe.setCount(-4);
    EXPECT_EQ(calls(), "[(), ('gr\xc3\xbc\xc3\x9f',), (-4,)]");
}

TEST_F(SignalBridge, ConnectionsThatCannotBeMadeAreRefusedWithTheirTexts)
{
    struct Case
    {
        const char* code;
        const char* expected;
        const char* error; // last line on the script's stderr, "" for none
    };
    // The signal's signature must be written exactly: connect refuses 'valueSent( int )', which
    // emit accepts. pairSent(int,int) exists, but the bridge has no slot for two parameters.
    // take(int) needs an argument that fired() does not supply, so that connection is refused
    // without a text on the script's stderr.
    const Case cases[] = {
        {"r = b.connect(p, 'pairSent(int,int)', record)", "False", "AttributeError: receiver slot not found"},
        {"r = b.connect(p, 'valueSent( int )', record)", "False", "AttributeError: sender signal not found"},
        {"r = b.connect(p, 'valueSent', record)", "False", "AttributeError: sender signal not found"},
        {"r = b.connect(5, 'fired()', record)", "False", "AttributeError: sender object not found"},
        {"r = b.connect(p, 'fired()', 5, 'touch()')", "False", "AttributeError: receiver object not found"},
        {"r = b.connect(p, 'fired()', q, 'nosuch()')", "False", "AttributeError: receiver slot not found"},
        {"r = b.connect(p, 'fired()', q, 'take(int)')", "False", ""},
        {"r = b.connect(p)", "False",
         "AttributeError: wrong args: must be '<sender-qt_obj> <sender-signal> <receiver-qt_obj/callback> "
         "[<receiver-slot>]' {obj,string,obj[,string]}"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(script.run(c.code), 0) << c.code;
        EXPECT_EQ(script.repr("r"), c.expected) << c.code;
        const std::string err = script.err();
        if (*c.error == '\0')
            EXPECT_EQ(err, "") << c.code;
        else
            EXPECT_NE(err.find(std::string(c.error) + "\n"), std::string::npos) << c.code << ": " << err;
    }
    // A refusal must leave no connection behind, so these signals may reach neither record() nor
    // the slots of q.
    emit probe.fired();
    emit probe.pairSent(1, 2);
    EXPECT_EQ(calls(), "[]");
    EXPECT_TRUE(other.received.isEmpty());
}

TEST_F(SignalBridge, ACallableThatRaisesIsReportedAndStillCalledAfterwards)
{
    // The value is appended before the exception is raised, so calls shows that the function was
    // entered even when it failed.
    ASSERT_EQ(script.run("def fragile(v):\n"
                         "    calls.append(v)\n"
                         "    if v == 1: 1 / 0\n"
                         "    if v == 2: raise SystemExit(3)\n"
                         "r = b.connect(p, 'valueSent(int)', fragile)"),
              0);
    emit probe.valueSent(1);
    const std::string err = script.err();
    EXPECT_NE(err.find("Traceback"), std::string::npos) << err;
    EXPECT_NE(err.find("ZeroDivisionError: division by zero\n"), std::string::npos) << err;
    // A SystemExit must not end the program: it is only named.
    testing::internal::CaptureStderr();
    emit probe.valueSent(2);
    const std::string processErr = testing::internal::GetCapturedStderr();
    // This line goes to the stderr of the process. The script's own stderr stays empty, which the
    // last check of this test confirms.
    EXPECT_NE(processErr.find("_brellis: SystemExit ignored: 3\n"), std::string::npos) << processErr;
    emit probe.valueSent(5);
    EXPECT_EQ(calls(), "[1, 2, 5]");
    // The traceback of the first call was taken by the earlier read, so this covers the calls with
    // 2 and 5.
    EXPECT_EQ(script.err(), "");
}

TEST_F(SignalBridge, ASignalReachesASlotOfAnotherObject)
{
    ASSERT_EQ(script.run("r = b.connect(p, 'valueSent(int)', q, 'take(int)'), "
                         "b.connect(p, 'fired()', q, 'touch()')"),
              0);
    EXPECT_EQ(script.repr("r"), "(True, True)");
    emit probe.valueSent(4);
    emit probe.fired();
    // Emitted by the script instead of C++; the connection delivers both alike, which gives 4 and
    // 6 in q.
    ASSERT_EQ(script.run("b.emit(p, 'valueSent(int)', (6,))"), 0);
    EXPECT_EQ(other.received, (QList<int>{4, 6}));
    EXPECT_EQ(other.touched, 1);
}

TEST_F(SignalBridge, AReceiverThatIsNotCallableConnectsAndDoesNothing)
{
    // connect does not test whether the receiver can be called: both 5 and None give True, and the
    // signals emitted later must pass without an error.
    ASSERT_EQ(script.run("r = b.connect(p, 'valueSent(int)', 5), b.connect(p, 'fired()', None)"), 0);
    EXPECT_EQ(script.repr("r"), "(True, True)");
    emit probe.valueSent(1);
    emit probe.fired();
    EXPECT_EQ(script.err(), "");
}

// A callable of session A called while this thread holds the interpreter
// lock in session B (a script of B emitted the signal, or C++ code inside B's
// guard did) runs in A and returns; B's state is current again afterwards.
TEST_F(SignalBridge, ACallableRunsInItsOwnSessionWhateverSessionEmitted)
{
    Script otherSession;
    otherSession.put("p", &probe);
    // where() looks up __main__ at the time of the call, so WHO tells which interpreter is current
    // while it runs: 'A' if the bridge switched to its own session, 'B' if it stayed in the
    // emitter's.
    ASSERT_EQ(script.run("WHO = 'A'\n"
                         "def where(v):\n"
                         "    calls.append((v, __import__('__main__').WHO))\n"
                         "r = b.connect(p, 'valueSent(int)', where)"),
              0);
    ASSERT_EQ(otherSession.run("WHO = 'B'"), 0);

    struct Case
    {
        const char* how;
        std::function<void()> emitIt;
    };
    const Case cases[] = {
        {"emitted by a script of B",
         [&] { EXPECT_EQ(otherSession.run("b.emit(p, 'valueSent(int)', (7,))\nafter = WHO"), 0); }},
        {"emitted in B's guard",
         [&] {
             PySession::Use use(otherSession.session());
             emit probe.valueSent(7);
             // Checked while the guard is still open: the bridge must put back B's thread state,
             // not merely release its own.
             EXPECT_EQ(PySession::currentThreadState(), otherSession.session()->getPyThreadState());
         }},
        {"emitted without the lock", [&] { emit probe.valueSent(7); }},
        {"emitted by a script of A", [&] { EXPECT_EQ(script.run("b.emit(p, 'valueSent(int)', (7,))"), 0); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(script.run("calls.clear()"), 0);
        c.emitIt();
        EXPECT_EQ(calls(), "[(7, 'A')]") << c.how;
        // Outside a guard this thread has no Python thread state, so a bridge or script that left
        // one current would be noticed here.
        EXPECT_EQ(PySession::currentThreadState(), nullptr) << c.how;
    }
    // The statement after the emit ran in B with B's own globals, although A's callable was
    // executed in between.
    EXPECT_EQ(otherSession.repr("after"), "'B'");
    EXPECT_EQ(script.err(), "");
    EXPECT_EQ(otherSession.err(), "");
}

// A bridge made by a script on a thread that runs no event loop (a batch
// job, a terminal) is called on the thread that emits: the GUI thread, a
// thread without Python, the object's thread serving a call queued by
// invokeMethod. Each connection delivers, and the answer is there when the
// statement after the one that made the signal fire (or waited for the GUI
// thread) runs.
TEST_F(SignalBridge, ABridgeMadeOnAThreadWithoutEventLoopIsCalledWhereTheSignalFires)
{
    QSpinBox spin;
    spin.setMaximum(1000);
    script.put("spin", &spin);
    // p is connected twice on purpose. Each connect makes a delivery of its own, so one
    // valueSent(6) has to appear as two entries.
    ASSERT_TRUE(script.runOnWorker("r = b.connect(spin, 'valueChanged(int)', record), "
                                   "b.connect(p, 'valueSent(int)', record), b.connect(p, 'valueSent(int)', record)"));
    EXPECT_EQ(script.repr("r"), "(True, True, True)");

    spin.setValue(5);
    EXPECT_EQ(calls(), "[(5,)]") << "emitted on the GUI thread";
    std::thread plain([&] { emit probe.valueSent(6); });
    plain.join();
    EXPECT_EQ(calls(), "[(5,), (6,), (6,)]") << "emitted on a thread without Python";
    // The property read waits for the GUI thread and so comes after the queued setValue, which
    // makes (9,) present when seen is copied. The emit then adds (3,) twice before the second copy
    // is appended, giving [(9,), [(9,), (3,), (3,)]].
    ASSERT_TRUE(script.runOnWorker("calls.clear()\n"
                                   "b.invokeMethod(spin, 'setValue(int)', (9,))\n"
                                   "b.property(spin, 'value')\n" // after the queued call
                                   "seen = list(calls)\n"
                                   "b.emit(p, 'valueSent(int)', (3,))\n"
                                   "seen.append(list(calls))\n"));
    EXPECT_EQ(script.repr("seen"), "[(9,), [(9,), (3,), (3,)]]");
    EXPECT_EQ(script.err(), "");
}

// A session that has ended takes no more calls: its bridges stay connected
// and do nothing.
TEST(SignalBridgeSessionEnd, SignalsAfterTheSessionEndedCallNothing)
{
    // Declared before the script so that it outlives the session and can still emit.
    Probe probe;
    auto script = std::make_unique<Script>();
    script->put("p", &probe);
    ASSERT_EQ(script->run("calls = []\nr = b.connect(p, 'valueSent(int)', calls.append)"), 0);
    emit probe.valueSent(1);
    EXPECT_EQ(script->repr("calls"), "[1]");
    // Ends the session while the bridge is still connected to the probe. The two emissions that
    // follow come from this thread and from one without Python.
    script.reset();
    emit probe.valueSent(2);
    std::thread plain([&] { emit probe.valueSent(3); });
    plain.join();
    // There is no list left to inspect; the test passes by getting here without a crash or a hang.
    SUCCEED();
}

TEST(SignalBridgeSlots, TheBridgeOffersOneSlotPerParameterType)
{
    const QMetaObject& meta = tranferQtObject::staticMetaObject;
    QStringList signatures;
    // Starts at the bridge's own methods, leaving out those inherited from QObject.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        signatures << QString::fromLatin1(meta.method(i).methodSignature());
    // Adding or removing a slot changes this number. It is an ASSERT because first() and last()
    // below need a list that is not empty.
    ASSERT_EQ(signatures.size(), 71);
    EXPECT_EQ(signatures.first(), "onSlot()");
    EXPECT_EQ(signatures.mid(1, 5), (QStringList{"onSlot(bool)", "onSlot(int)", "onSlot(QString)", "onSlot(uint)",
                                            "onSlot(double)"}));
    EXPECT_TRUE(signatures.contains("onSlot(QObject*)"));
    EXPECT_TRUE(signatures.contains("onSlot(QVariantList)"));
    EXPECT_EQ(signatures.last(), "onSlot(QByteArrayList)");
}

} // namespace
