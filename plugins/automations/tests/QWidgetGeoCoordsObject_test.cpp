// Geographic coordinates: the editor's texts both ways (also under a
// locale whose decimal point is a comma), radians, the binder between the
// field and its editors, and the decorator on the generated form.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "DecoratorTestSupport.h"
#include "GeoCoordProducer.h"
#include "QICDGeoCoordObject.h"
#include "QICDGeoCoordObjectMessageField.h"
#include "QICDOpenEdits.h"
#include "QWidgetGeoCoordsObject.h"

namespace {

using namespace autotest;
using Config = QICDGeoCoordObject::Configuration;
using G = QICDGeoCoordObject;

// Runs the coordinate editor, its binder and the form decorator through their public calls and
// compares texts, angles and signals. In the first fixture an angle goes in through set() and
// comes out as text, or a text goes through type() and comes out as one valueChanged, or as one
// notvalid with the old angle kept. The second fixture adds a form with real message fields, so a
// value travels from field to binder to editor and a completed entry travels back. Field updates
// reach the editors through events, so those tests send the update, wait for its delivery, and
// only then look at an editor. Decorators are built and destroyed with standard output captured.
const QString kDeg = QString(QChar(0x00B0));

// Texts written with "°" for the degree sign.
QString deg(const char* text) { return QString::fromUtf8(text).replace("°", kDeg); }

// Puts the C library under a German locale (comma as decimal point) for
// the life of the object, when the machine has one.
class GermanLocale {
public:
    // Switches the whole process, not just this test, so the object must live no longer than the
    // checks that need it.
    GermanLocale()
    {
        // A null locale only asks for the current name. The C library may overwrite the returned
        // string on the next setlocale call, hence the copy before switching.
        _previous = std::setlocale(LC_ALL, nullptr);
        // Both conditions count: the locale must exist and its decimal point must really be a
        // comma, or the table would prove nothing about commas.
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                 std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    // Runs on every way out of the test, a failed ASSERT included, so later tests get back the
    // locale they started with.
    ~GermanLocale() { std::setlocale(LC_ALL, _previous.c_str()); }
    // False when the locale could not be set or has no decimal comma; the caller decides what that
    // means.
    bool active = false;

private:
    std::string _previous;
};

// What a user does: the line edit's text replaced, as a paste does, and
// the edit ended.
void type(G& editor, const QString& text)
{
    // Setting the text emits textChanged, which editor() connects to onTextChanged. It does not
    // emit textEdited, which Qt keeps for changes made by the user.
    editor.lineEdit()->setText(text);
    editor.takeEntry();
}

// Fixture for editors that stand alone, with no form, field or binder behind them.
class Geo : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    // An editor reading its line edit, as the binder connects it.
    std::unique_ptr<G> editor(Config c)
    {
        // Made without a parent, so the returned pointer is the sole owner.
        auto e = std::make_unique<G>(c, nullptr);
        // The editor is the receiver, so Qt drops the connection when either end is destroyed.
        QObject::connect(e->lineEdit(), &QLineEdit::textChanged, e.get(), &G::onTextChanged);
        return e;
    }
};

// Latitude pads whole degrees to two digits and longitude to three. The -0.5 rows guard the sign:
// whole degrees are zero there, so a minus taken from that part alone would be lost. 12.5125 shows
// the split: 0.5125 * 60 gives 30.75 minutes, and 0.75 * 60 gives 45 seconds.
TEST_F(Geo, ShowsAnglesInEachTypeAndFormatUnderAnyLocale)
{
    struct Case {
        int type, format;
        double degrees;
        const char* text;
    };
    const std::vector<Case> cases = {
        {G::Latitude, G::DegreesOnly, 12.5, "+12.500000°"},
        {G::Latitude, G::DegreesOnly, -12.5, "-12.500000°"},
        {G::Latitude, G::DegreesOnly, -0.5, "-00.500000°"},
        {G::Latitude, G::DegreesOnly, 12.5125, "+12.512500°"},
        {G::Longitude, G::DegreesOnly, 12.5, "+012.500000°"},
        {G::Longitude, G::DegreesOnly, -12.5, "-012.500000°"},
        {G::Longitude, G::DegreesOnly, -0.5, "-000.500000°"},
        {G::Longitude, G::DegreesOnly, 12.5125, "+012.512500°"},
        {G::Latitude, G::DegreesMinutes, 12.5, "+12° 30.0000'"},
        {G::Latitude, G::DegreesMinutes, -12.5, "-12° 30.0000'"},
        {G::Latitude, G::DegreesMinutes, -0.5, "-00° 30.0000'"},
        {G::Latitude, G::DegreesMinutes, 12.5125, "+12° 30.7500'"},
        {G::Longitude, G::DegreesMinutes, 12.5, "+012° 30.0000'"},
        {G::Longitude, G::DegreesMinutes, -12.5, "-012° 30.0000'"},
        {G::Longitude, G::DegreesMinutes, -0.5, "-000° 30.0000'"},
        {G::Longitude, G::DegreesMinutes, 12.5125, "+012° 30.7500'"},
        {G::Latitude, G::DegreesMinutesSeconds, 12.5, "+12° 30' 00.00\""},
        {G::Latitude, G::DegreesMinutesSeconds, -12.5, "-12° 30' 00.00\""},
        {G::Latitude, G::DegreesMinutesSeconds, -0.5, "-00° 30' 00.00\""},
        {G::Latitude, G::DegreesMinutesSeconds, 12.5125, "+12° 30' 45.00\""},
        {G::Longitude, G::DegreesMinutesSeconds, 12.5, "+012° 30' 00.00\""},
        {G::Longitude, G::DegreesMinutesSeconds, -12.5, "-012° 30' 00.00\""},
        {G::Longitude, G::DegreesMinutesSeconds, -0.5, "-000° 30' 00.00\""},
        {G::Longitude, G::DegreesMinutesSeconds, 12.5125, "+012° 30' 45.00\""},
    };
    // Stays in force for both directions below, formatting and reading: either would break if it
    // went through C library calls that follow the locale.
    GermanLocale german;
    // A missing locale is recorded as a failure but does not stop the test, so the table still
    // runs.
    if (!german.active)
        ADD_FAILURE() << "no de_DE.UTF-8 locale on this machine; the table ran under the C locale only";
    for (const Case& c : cases) {
        auto e = editor({c.type, c.format, G::Degrees});
        // Connected before set(), so that a signal sent while showing would be counted.
        QSignalSpy changed(e.get(), &G::valueChanged);
        e->set(c.degrees);
        EXPECT_EQ(e->text(), deg(c.text)) << c.text;
        // The editor keeps the angle it was given, not the one its rounded text stands for.
        EXPECT_DOUBLE_EQ(e->value(), c.degrees) << c.text;
        EXPECT_EQ(changed.count(), 0) << "showing is no entry: " << c.text;
        // What is shown reads back as the angle shown.
        auto reader = editor({c.type, c.format, G::Degrees});
        QSignalSpy read(reader.get(), &G::valueChanged);
        // What the editor prints while reading is kept and added to the message if the next check
        // fails.
        std::string said = stdoutOf([&] { type(*reader, deg(c.text)); });
        EXPECT_NEAR(reader->value(), c.degrees, 1e-9) << c.text << said;
        // Fatal, because the next line takes the first emission and would read from an empty list.
        ASSERT_EQ(read.count(), 1) << c.text;
        EXPECT_NEAR(read.front().front().toDouble(), c.degrees, 1e-9);
    }
}

// At the rounding edges of each format the shown text carries: never 60
// minutes or seconds, never beyond the limit; every text shown reads back
// valid, as the angle it shows.
TEST_F(Geo, RoundingEdgesShowTextsThatReadBackAsShown)
{
    struct Case {
        int type, format;
        double degrees;
        const char* text;
        // Differs from degrees by what rounding took away: 12.999999 is shown as 13, a gap of
        // 1e-6, so comparing with degrees would fail the 1e-9 tolerance used below.
        double shown;  // the angle the text stands for
    };
    const std::vector<Case> cases = {
        {G::Latitude, G::DegreesMinutesSeconds, 12.999999, "+13° 00' 00.00\"", 13},
        {G::Latitude, G::DegreesMinutesSeconds, -12.999999, "-13° 00' 00.00\"", -13},
        {G::Latitude, G::DegreesMinutesSeconds, 12.4999999, "+12° 30' 00.00\"", 12.5},
        {G::Latitude, G::DegreesMinutesSeconds, 12.9999972, "+12° 59' 59.99\"", 12 + 59 / 60.0 + 59.99 / 3600},
        {G::Latitude, G::DegreesMinutesSeconds, 89.9999999, "+90° 00' 00.00\"", 90},
        {G::Longitude, G::DegreesMinutesSeconds, -179.99999999, "-180° 00' 00.00\"", -180},
        {G::Longitude, G::DegreesMinutesSeconds, -0.000001, "-000° 00' 00.00\"", 0},
        {G::Latitude, G::DegreesMinutes, 12.99999999, "+13° 00.0000'", 13},
        {G::Latitude, G::DegreesMinutes, -12.99999999, "-13° 00.0000'", -13},
        {G::Latitude, G::DegreesMinutes, 12.49999999, "+12° 30.0000'", 12.5},
        {G::Latitude, G::DegreesMinutes, 12.9999983, "+12° 59.9999'", 12 + 59.9999 / 60},
        {G::Latitude, G::DegreesMinutes, 89.99999999, "+90° 00.0000'", 90},
        {G::Longitude, G::DegreesMinutes, -179.99999999, "-180° 00.0000'", -180},
        {G::Latitude, G::DegreesOnly, 12.9999999, "+13.000000°", 13},
        {G::Latitude, G::DegreesOnly, 89.99999995, "+90.000000°", 90},
        {G::Longitude, G::DegreesOnly, -179.9999999, "-180.000000°", -180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = editor({c.type, c.format, G::Degrees});
        e->set(c.degrees);
        EXPECT_EQ(e->text(), deg(c.text));
        auto reader = editor({c.type, c.format, G::Degrees});
        QSignalSpy read(reader.get(), &G::valueChanged);
        // Watches for the case where the editor rejects its own output, as it would with 60
        // seconds or with a text past 90 or 180 degrees.
        QSignalSpy refused(reader.get(), &G::notvalid);
        const std::string said = stdoutOf([&] { type(*reader, e->text()); });
        EXPECT_EQ(refused.count(), 0) << said;
        ASSERT_EQ(read.count(), 1) << said;
        EXPECT_NEAR(read.front().front().toDouble(), c.shown, 1e-9);
        // Reading must not reformat the entry into something else, so showing and reading settle
        // on the same text.
        EXPECT_EQ(reader->text(), e->text());
    }
}

// The limit applies to the whole angle, not to its degrees alone: +90° 00.0001' is refused though
// its degrees are 90. Minutes have their own limit too: +12° 60.0000' is refused although 13°
// would be in range. The sign covers all parts, so -179° 59.5000' is -(179 + 59.5 / 60), about
// -179.991667.
TEST_F(Geo, ReadsEntriesWithinTheAnglesRangeAndRefusesTheOthers)
{
    struct Case {
        int type, format;
        const char* text;
        bool accepted;
        double degrees;  // when accepted
    };
    const std::vector<Case> cases = {
        {G::Latitude, G::DegreesOnly, "+91.000000°", false, 0},
        {G::Latitude, G::DegreesOnly, "+90.000000°", true, 90},
        {G::Latitude, G::DegreesOnly, "-45.250000°", true, -45.25},
        {G::Latitude, G::DegreesMinutes, "+90° 00.0001'", false, 0},
        {G::Latitude, G::DegreesMinutes, "+90° 00.0000'", true, 90},
        {G::Latitude, G::DegreesMinutes, "-00° 30.0000'", true, -0.5},
        {G::Latitude, G::DegreesMinutes, "+12° 60.0000'", false, 0},
        {G::Longitude, G::DegreesMinutes, "-179° 59.5000'", true, -(179 + 59.5 / 60)},
        {G::Longitude, G::DegreesMinutesSeconds, "+180° 00' 00.01\"", false, 0},
        {G::Longitude, G::DegreesMinutesSeconds, "+012° 30' 45.00\"", true, 12.5125},
    };
    for (const Case& c : cases) {
        auto e = editor({c.type, c.format, G::Degrees});
        // A starting angle that no accepted row uses, so a refusal that changed the value, or an
        // entry that was ignored, cannot pass unnoticed.
        e->set(1.25);
        const QString before = e->text();
        QSignalSpy changed(e.get(), &G::valueChanged);
        QSignalSpy valid(e.get(), &G::valid);
        QSignalSpy refused(e.get(), &G::notvalid);
        const std::string said = stdoutOf([&] { type(*e, deg(c.text)); });
        if (c.accepted) {
            EXPECT_NEAR(e->value(), c.degrees, 1e-9) << c.text;
            ASSERT_EQ(changed.count(), 1) << c.text;
            // The text sent with valid is the value with twelve decimals, more than any display
            // format holds. The last emission is taken, so the test does not fix how many come
            // before it.
            EXPECT_EQ(valid.last().front().toString(), QString::asprintf("%.12f", e->value()));
            EXPECT_EQ(refused.count(), 0);
        } else {
            // A refused entry leaves no trace: the angle stays, nobody is told of a new one, and
            // the line edit goes back to the text it had.
            EXPECT_DOUBLE_EQ(e->value(), 1.25) << c.text;
            EXPECT_EQ(changed.count(), 0) << c.text;
            EXPECT_EQ(refused.count(), 1) << c.text;
            EXPECT_EQ(e->text(), before) << c.text;
        }
        EXPECT_NE(said.find(c.accepted ? "isOk 1 " : ""), std::string::npos) << said;
    }
}

// The unit concerns only what goes in and out of the editor; the text stays in degrees. 0.5 * 180
// / pi is 28.6478898, shown with six decimals as 28.647890.
TEST_F(Geo, RadiansAreShownInDegreesAndGivenBackInRadians)
{
    auto e = editor({G::Latitude, G::DegreesOnly, G::Radiants});
    e->setValue(0.5);
    EXPECT_EQ(e->text(), deg("+28.647890°"));
    // Compared as a full double: the value must not be recomputed from the rounded text.
    EXPECT_DOUBLE_EQ(e->value(), 0.5);
    QSignalSpy changed(e.get(), &G::valueChanged);
    stdoutOf([&] { type(*e, deg("+90.000000°")); });
    ASSERT_EQ(changed.count(), 1);
    // 90 degrees are pi / 2, 1.5707963..., which lies about 3e-7 from the constant written here
    // and so within the tolerance.
    EXPECT_NEAR(changed.front().front().toDouble(), 1.570796, 1e-6);
    EXPECT_NEAR(e->value(), 1.570796, 1e-6);
}

// The form's editors tell QICDOpenEdits of an edit from the first key on,
// and of its end however it ends; an editor nobody told (a dialog's
// preview) keeps its edits to itself.
TEST_F(Geo, AnEditIsKnownOpenFromTheFirstKeyUntilItEndsHoweverItEnds)
{
    // The ways an edit can end. Destroyed is the one without an entry: the editor goes while its
    // text is still being typed.
    enum End { Return, TakeEntry, FocusOut, Destroyed };
    struct Case {
        bool told;
        End end;
    };
    const Case cases[] = {{true, Return}, {true, TakeEntry}, {true, FocusOut}, {true, Destroyed}, {false, Return}};
    QICDOpenEdits* edits = QICDOpenEdits::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.told ? "told" : "not told") + ", end " + std::to_string(c.end));
        QWidget area;
        // The area is the Qt parent and the pointer the owner. The editor is declared after the
        // area and so destroyed first, which takes it off the area's children and avoids a double
        // deletion.
        auto e = std::make_unique<G>(Config{G::Latitude, G::DegreesOnly, G::Degrees}, &area);
        if (c.told)
            e->tellOpenEdits();
        QSignalSpy read(e.get(), &G::valueChanged);
        QLineEdit* edit = e->lineEdit();
        edit->setFocus();
        // Home moves the cursor without changing the text. It also puts the cursor at the start,
        // where the digits typed next belong.
        QTest::keyClick(edit, Qt::Key_Home);
        EXPECT_FALSE(edits->anyOpenIn(&area)) << "a key that changes nothing";
        QTest::keyClicks(edit, "+12");
        EXPECT_EQ(edits->anyOpenIn(&area), c.told) << "while typing";
        // No angle is given out while the user is still typing; only the end of the edit reads the
        // text.
        EXPECT_EQ(read.count(), 0);
        switch (c.end) {
        case Return:
            QTest::keyClick(edit, Qt::Key_Return);
            break;
        case TakeEntry:
            e->takeEntry();
            break;
        case FocusOut: {
            // The event is sent straight to the line edit, so the case does not depend on a window
            // system moving the focus.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(edit, &out);
            break;
        }
        case Destroyed:
            // If destruction did not close the edit, the area would count as being edited for
            // good.
            e.reset();
            break;
        }
        EXPECT_FALSE(edits->anyOpenIn(&area));
        // Null after the Destroyed case, which has no editor left to ask. In the other cases the
        // edit must be read once, whichever way it ended.
        if (e) {
            EXPECT_EQ(read.count(), 1);
            EXPECT_DOUBLE_EQ(e->value(), 12);
        }
    }
}

// Both names and numbers are pinned. keyToValue() gives -1 for a name it does not know, so a
// renamed enumerator fails here; the type chooser also carries the number 2 as the data of its
// Longitude item.
TEST_F(Geo, EnumerationsArePublishedByName)
{
    EXPECT_EQ(QMetaEnum::fromType<G::CoordType>().keyToValue("Longitude"), 2);
    EXPECT_EQ(QMetaEnum::fromType<G::StringFormat>().keyToValue("DegreesMinutesSeconds"), 4);
    EXPECT_EQ(QMetaEnum::fromType<G::OutputFormat>().keyToValue("Radiants"), 2);
    EXPECT_STREQ(QMetaEnum::fromType<G::CoordType>().name(), "CoordType");
}

// Fixture with a form bound to messages; its helpers put a decorator on a field and feed the field
// receptions.
class GeoOnForm : public Geo {
protected:
    void SetUp() override
    {
        Geo::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // form without checking it again.
        ASSERT_TRUE(form.ok);
    }
    // Follows the order of a user's work: choose, accept, enable, run. Enabling must come before
    // onExecute(), since a disabled decorator applies nothing. The names must be those the
    // choosers hold. The caller owns the result.
    std::unique_ptr<QWidgetGeoCoordsObject> decorator(const char* m, const char* f, const char* type,
                                                      const char* format, const char* output = "Degrees")
    {
        auto d = std::make_unique<QWidgetGeoCoordsObject>(form.message(m), form.field(m, f), nullptr);
        d->setValueof(d->typeChooser(), type);
        d->setValueof(d->formatChooser(), format);
        d->setValueof(d->outputChooser(), output);
        d->onAccepted();
        d->setAutomationEnabled(true);
        stdoutOf([&] { d->onExecute(); });
        return d;
    }
    void destroy(std::unique_ptr<QWidgetGeoCoordsObject>& d)
    {
        stdoutOf([&] { d.reset(); });
    }
    // A Telemetry reception whose heading is `degrees` (a millionth of a
    // degree per step, two's complement, little endian).
    bool receiveHeading(double degrees)
    {
        QByteArray bytes(56, '\0');
        // Rounded, not cut off: the division can land just below the whole number, and a plain
        // cast would then lose one step. 12.512346 becomes 12512346, or 0x00BEEC5A, sent as the
        // bytes 5A EC BE 00 from offset 41 on.
        const qint32 raw = static_cast<qint32>(std::lround(degrees / 0.000001));
        for (int i = 0; i < 4; ++i)
            bytes[41 + i] = static_cast<char>((raw >> (8 * i)) & 0xFF);
        // True only when the message was taken and its delivery has finished, so a caller may look
        // at the field at once.
        return form.receive(form.message("Telemetry"), bytes) && form.delivered();
    }

    BoundForm form;
};

// Steps are measured against the angle on show. 10.0000005 is 5e-7 away from 10 and leaves the
// editor alone; 10.000002 is 2e-6 away and refreshes it.
TEST_F(GeoOnForm, BinderRefreshesEditorsOnlyBeyondAMillionth)
{
    ICDGenericMessageField* lat = form.field("Command", "lat");
    auto* binder = new QICDGeoCoordObjectMessageField(lat, nullptr);
    std::unique_ptr<QICDGeoCoordObjectMessageField> owner(binder);
    auto* e = new G({G::Latitude, G::DegreesOnly, G::Degrees}, nullptr);
    // A guarded pointer, which turns null when the line edit is destroyed and so can be asked
    // after the binder has gone.
    QPointer<QLineEdit> edit = e->lineEdit();
    // From here on the binder owns the editor; the test must not delete it.
    binder->appendObj(e);
    struct Step {
        double field;
        double shown;
    };
    for (const Step& s : std::vector<Step>{{10.0, 10.0}, {10.0000005, 10.0}, {10.000002, 10.000002}}) {
        ASSERT_TRUE(lat->set(s.field));
        form.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
        ASSERT_TRUE(form.delivered());
        // Delivery of the event leaves the refresh posted to the binder; this runs it now, without
        // waiting for the event loop.
        QCoreApplication::sendPostedEvents(binder);
        EXPECT_NEAR(e->value(), s.shown, 1e-12) << s.field;
    }
    // Destroying the binder destroys its editors with their line edits.
    owner.reset();
    EXPECT_TRUE(edit.isNull());
    // The binder must also have left the field's list, or the field would keep a pointer to a
    // destroyed object.
    EXPECT_EQ(lat->getUiObjectCount(), static_cast<std::size_t>(form.binders(lat).size()));
}

TEST_F(GeoOnForm, ShowingAValueLeavesTheFieldAsItIsAndNotPending)
{
    // A transmit field, committed: what the editors show must not come
    // back as a pending change rounded to what the text holds.
    ICDMessage* command = form.message("Command");
    ICDGenericMessageField* lon = form.field("Command", "lon");
    ASSERT_TRUE(lon->set(12.512346));
    // Committing clears the pending mark, so a mark found later can only come from the editors.
    command->commitChanges();
    ASSERT_FALSE(lon->hasPendingChanges());
    // The field holds the value its bits carry (steps of a millionth).
    double held = 0;
    ASSERT_TRUE(lon->getAsDouble(&held));
    ASSERT_NEAR(held, 12.512346, 1e-12);
    auto d = decorator("Command", "lon", "Longitude", "Degrees Minutes Seconds");
    ASSERT_NE(d->binder(), nullptr);
    ASSERT_FALSE(d->binder()->editors().isEmpty());
    QICDGeoCoordObject* e = d->binder()->editors().front();
    // 0.512346 * 60 is 30.74076 minutes, and 0.74076 * 60 is 44.4456 seconds, rounded to 44.45.
    // Written back, that text would give about 12.5123472, another step of the field.
    EXPECT_EQ(e->text(), deg("+012° 30' 44.45\""));
    double value = 0;
    ASSERT_TRUE(lon->getAsDouble(&value));
    // Exact comparison on purpose: a write back from the text would move the value by only about a
    // millionth.
    EXPECT_EQ(value, held);
    EXPECT_FALSE(lon->hasPendingChanges());

    ASSERT_TRUE(lon->set(-33.312346));
    command->commitChanges();
    ASSERT_TRUE(lon->getAsDouble(&held));
    form.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(form.delivered());
    // The form refreshes in its own time after the event, so the text is polled with a bound.
    ASSERT_TRUE(waitFor([&] { return e->text() == deg("-033° 18' 44.45\""); }, 20000)) << e->text().toStdString();
    EXPECT_FALSE(lon->hasPendingChanges());
    ASSERT_TRUE(lon->getAsDouble(&value));
    EXPECT_EQ(value, held);
    destroy(d);
}

// The same promise as for a transmit field, here for one filled by receptions: showing its value
// must neither rewrite it nor mark it as changed.
TEST_F(GeoOnForm, AReplayedValueIsShownWithoutTouchingTheReceivedField)
{
    ICDGenericMessageField* heading = form.field("Telemetry", "heading");
    ASSERT_TRUE(receiveHeading(12.512346));
    const std::string received = heading->get();
    auto d = decorator("Telemetry", "heading", "Longitude", "Degrees Minutes Seconds");
    ASSERT_NE(d->binder(), nullptr);
    // One editor for each widget the form has for the field.
    ASSERT_EQ(d->binder()->editors().size(), form.formWidgets(heading).size());
    QICDGeoCoordObject* e = d->binder()->editors().front();
    // Shown to a hundredth of a second; read back that would be 12.5123444.
    EXPECT_EQ(e->text(), deg("+012° 30' 44.45\""));
    EXPECT_EQ(heading->get(), received);
    EXPECT_FALSE(heading->hasPendingChanges());

    ASSERT_TRUE(receiveHeading(-33.3));
    form.handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    ASSERT_TRUE(form.delivered());
    ASSERT_TRUE(waitFor([&] { return e->text() == deg("-033° 18' 00.00\""); }, 20000)) << e->text().toStdString();
    // The editor holds the received angle itself, and the tool tip gives it with twelve decimals
    // where the text stops at hundredths of a second.
    EXPECT_NEAR(e->value(), -33.3, 1e-9);
    EXPECT_FALSE(heading->hasPendingChanges());
    EXPECT_EQ(e->lineEdit()->toolTip(), QString::asprintf("%.12f", e->value()));
    destroy(d);
}

TEST_F(GeoOnForm, ACompletedEntrySetsTheFieldAndTakingOffRestoresTheForm)
{
    ICDGenericMessageField* lat = form.field("Command", "lat");
    // Kept from before the decorator is applied, to follow the same widgets through being hidden,
    // disabled and brought back.
    const QList<QWidget*> own = form.formWidgets(lat);
    ASSERT_FALSE(own.isEmpty());
    auto d = decorator("Command", "lat", "Latitude", "Degrees Minutes");
    ASSERT_TRUE(d->isApplied());
    QList<QPointer<QLineEdit>> edits;
    for (QICDGeoCoordObject* e : d->binder()->editors()) {
        edits << e->lineEdit();
        EXPECT_EQ(e->lineEdit()->objectName(), "__GeoCoord");
        EXPECT_TRUE(e->lineEdit()->isVisible());
    }
    ASSERT_EQ(edits.size(), own.size());
    // Hidden and disabled, not deleted, which is what lets restore() bring them back.
    for (QWidget* w : own)
        EXPECT_FALSE(w->isVisible() || w->isEnabled());

    QSignalSpy changed(d->binder(), &QICDGeoCoordObjectMessageField::valueChanged);
    stdoutOf([&] { type(*d->binder()->editors().front(), deg("+45° 30.0000'")); });
    double value = 0;
    ASSERT_TRUE(lat->getAsDouble(&value));
    EXPECT_NEAR(value, 45.5, 1e-9);
    // A completed entry sets the field but does not commit it: 45 + 30 / 60 gives 45.5 as a
    // pending change. The binder reports it once, although the field's own update could come back
    // to it.
    EXPECT_TRUE(lat->hasPendingChanges());
    EXPECT_EQ(changed.count(), 1);

    // Undoes all of it: the binder and its editors are destroyed, the form's widgets return, and
    // the field keeps only the form's binders.
    d->restore();
    EXPECT_FALSE(d->isApplied());
    EXPECT_EQ(d->binder(), nullptr);
    for (const QPointer<QLineEdit>& e : edits)
        EXPECT_TRUE(e.isNull());
    for (QWidget* w : own)
        EXPECT_TRUE(w->isVisible() && w->isEnabled());
    EXPECT_EQ(lat->getUiObjectCount(), static_cast<std::size_t>(form.binders(lat).size()));

    // Type "<select>": a binder but nothing swapped; disabled: taken off.
    auto none = decorator("Command", "lat", "<select>", "Degrees");
    EXPECT_NE(none->binder(), nullptr);
    EXPECT_TRUE(none->binder()->editors().isEmpty());
    for (QWidget* w : own)
        EXPECT_TRUE(w->isVisible());
    // Running while disabled is how a decorator is taken off; it also settles the change, so
    // nothing remains to apply.
    none->setAutomationEnabled(false);
    none->onExecute();
    EXPECT_EQ(none->binder(), nullptr);
    EXPECT_FALSE(none->isChanged());
    destroy(none);
    auto late = decorator("Command", "lat", "Longitude", "Degrees");
    // Destroys the form's widgets while the decorator is still applied, so its destructor has to
    // cope with widgets that no longer exist. The pointers in own are dangling from here on.
    form.window.reset();  // the form goes first
    destroy(late);
}

// A record of the file with a type, format or unit the choosers do not
// hold: run enabled, it leaves the field's own widgets as they are (it
// would show, and write, other angles than the file means). Applied in its
// dialog, it takes what the dialog shows.
TEST_F(GeoOnForm, ATypeFormatOrUnitOfAnotherNameLeavesTheFieldsWidgetsAsTheyAre)
{
    ICDGenericMessageField* rad = form.field("Command", "rad");
    const QList<QWidget*> own = form.formWidgets(rad);
    ASSERT_FALSE(own.isEmpty());
    // Each row has exactly one name that its chooser lacks, which is why one value is counted as
    // not taken. The unit is spelled "Radiants" in the chooser, so "Radians" does not match.
    const struct {
        const char *type, *format, *output;
    } rows[] = {
        {"Latitud", "Degrees", "Degrees"},
        {"Latitude", "DMS", "Degrees"},
        {"Latitude", "Degrees", "Radians"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "/" + row.format + "/" + row.output);
        auto d = std::make_unique<QWidgetGeoCoordsObject>(form.message("Command"), rad, nullptr);
        ASSERT_TRUE(unpackRecord(d.get(), std::string("<Attribute Name=\"Type\">") + row.type +
                                              "</Attribute><Attribute Name=\"Format\">" + row.format +
                                              "</Attribute><Attribute Name=\"Output\">" + row.output +
                                              "</Attribute>"));
        EXPECT_EQ(d->valuesNotTaken().size(), 1);
        d->setAutomationEnabled(true);
        ::testing::internal::CaptureStderr();
        stdoutOf([&] {
            // onAccepted() alone does not settle the unknown name, so the run that follows applies
            // nothing, and does so without a word on standard error.
            d->onAccepted();
            d->onExecute();
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(d->isApplied());
        EXPECT_EQ(d->binder(), nullptr);
        for (QWidget* w : own)
            EXPECT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        destroy(d);
    }

    // Applied in the dialog, with the unit it shows.
    auto d = std::make_unique<QWidgetGeoCoordsObject>(form.message("Command"), rad, nullptr);
    ASSERT_TRUE(unpackRecord(d.get(), "<Attribute Name=\"Type\">Latitude</Attribute><Attribute "
                                      "Name=\"Format\">Degrees</Attribute><Attribute Name=\"Output\">Radians</Attribute>"));
    d->setValueof(d->outputChooser(), "Radiants");
    d->setAutomationEnabled(true);
    stdoutOf([&] {
        // Unlike onAccepted() in the loop above, accept() adopts what the dialog shows and clears
        // the list of values not taken, so the run can apply the decorator.
        d->accept();
        d->onExecute();
    });
    EXPECT_TRUE(d->valuesNotTaken().isEmpty());
    EXPECT_TRUE(d->isApplied());
    ASSERT_NE(d->binder(), nullptr);
    EXPECT_EQ(d->binder()->editors().size(), own.size());
    destroy(d);
}

TEST_F(GeoOnForm, DialogPreviewsTheChosenEditorAndTracksItsChoices)
{
    auto d = std::make_unique<QWidgetGeoCoordsObject>(form.message("Command"), form.field("Command", "rad"), nullptr);
    EXPECT_EQ(d->name(), "WidgetGeoCoordinate");
    QStringList labels;
    for (const auto& a : d->attributes())
        labels << a.label;
    EXPECT_EQ(labels, (QStringList{"Type", "Format", "Output", ""}));
    EXPECT_EQ(d->typeChooser()->itemText(1), "Longitude");
    EXPECT_EQ(d->typeChooser()->itemData(1).toInt(), 2);
    EXPECT_EQ(d->outputChooser()->itemText(1), "Radiants");
    // No preview until a type has been chosen.
    EXPECT_EQ(d->previewEditor(), nullptr);

    d->setValueof(d->typeChooser(), "Latitude");
    QPointer<QICDGeoCoordObject> first = d->previewEditor();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->lineEdit()->parentWidget(), d->preview());
    d->setValueof(d->formatChooser(), "Degrees Minutes");
    // A new choice replaces the preview editor and does not alter it, so pointers to the old one
    // must not be kept. The layout count checked next would grow if the old editor stayed behind.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(d->previewEditor(), nullptr);
    EXPECT_EQ(d->preview()->layout()->count(), 3);
    EXPECT_EQ(d->previewEditor()->configuration().format, G::DegreesMinutes);
    stdoutOf([&] { type(*d->previewEditor(), deg("+10° 30.0000'")); });
    // 10 + 30 / 60 is 10.5, shown with the twelve decimals that the editor's signal carries.
    EXPECT_EQ(d->resultLabel()->text(), "10.500000000000");

    d->onAccepted();
    EXPECT_TRUE(d->isChanged());
    stdoutOf([&] { d->onExecute(); });  // disabled: nothing applied, unchanged after
    EXPECT_FALSE(d->isChanged());
    // Accepting marks a change only when the choices differ from those accepted before.
    d->onAccepted();
    EXPECT_FALSE(d->isChanged()) << "the same choices";
    d->setValueof(d->outputChooser(), "Radiants");
    // Goes back to the choices last accepted: the output returns to Degrees and the type stays
    // Latitude.
    d->onRejected();
    EXPECT_EQ(d->valueof(d->outputChooser()), "Degrees");
    EXPECT_EQ(d->valueof(d->typeChooser()), "Latitude");
    EXPECT_EQ(d->valueof(d->preview()), "");
    // The preview is no stored attribute, so a value offered for it is refused.
    EXPECT_FALSE(d->setValueof(d->preview(), "x"));
    destroy(d);
}

TEST_F(GeoOnForm, ProducerTakesDoubleFieldsOnly)
{
    ICDMessage* command = form.message("Command");
    EXPECT_TRUE(_geocoordProducer.isDecorator());
    EXPECT_TRUE(_geocoordProducer.isValid(command, "lat"));
    EXPECT_TRUE(_geocoordProducer.isValid(form.message("Telemetry"), "heading"));
    EXPECT_FALSE(_geocoordProducer.isValid(command, "speed"));
    EXPECT_FALSE(_geocoordProducer.isValid(command, ""));
    EXPECT_FALSE(_geocoordProducer.isValid(nullptr, "lat"));
    // make_new() refuses an unsuitable field by itself, with a null pointer, so callers have to
    // check its result even after isValid().
    EXPECT_EQ(_geocoordProducer.make_new(form.handler.get(), command, form.field("Command", "speed"), nullptr),
              nullptr);
    // The caller owns the object made.
    std::unique_ptr<QAutomationObject> made(
        _geocoordProducer.make_new(form.handler.get(), command, form.field("Command", "lat"), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "WidgetGeoCoordinate");
    stdoutOf([&] { made.reset(); });
}

}  // namespace
