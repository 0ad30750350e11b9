// Finding a field's widgets by the stem of their names, swapping, hiding and
// restoring them, on a small form of two message frames.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "AutomationTestSupport.h"
#include "QICDObjectMessage.h"
#include "QWidgetFindAndReplace.h"

namespace {

using namespace autotest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Looks up widgets on a small shown form by the start of their object names, then hides, swaps and
// restores them and checks their layouts. The search runs when a finder is constructed and fills
// _found; replace() accepts only widgets in it, and restore() or the destructor undoes the
// changes. This stem fits frameA's speed widgets but not frameB's, whose names have 2 where it has
// 1.
const char* const kStem = "___MESSAGEID____1_speed___FIELDTAG___";

// The name is set only after construction, so a finder sees widgets made this way only if it is
// built afterwards.
template <class W>
W* make(QWidget* parent, const QString& name)
{
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

// form
//   frameA (message 1): "speed_name" label, stem+"numeric" spin box, and in
//                       an inner layout stem+"label"
//   frameB (message 2): "speed_name" label, its own speed spin box
//   loose (no layout):  stem+"orphan"
struct Form {
    Form()
    {
        // Without a parent, the root has no other owner, so the destructor below deletes it and
        // its children with it.
        root = make<QWidget>(nullptr, "form");
        auto* column = new QVBoxLayout(root);
        frameA = make<QFrame>(root, "Tx___MESSAGETAG___");
        auto* rowA = new QHBoxLayout(frameA);
        nameA = make<QLabel>(frameA, "speed_name");
        spinA = make<QSpinBox>(frameA, QString(kStem) + "numeric");
        // Made without a parent, it joins the frame through addLayout. valueA therefore sits in
        // this layout while its parent widget is still frameA, whose own layout is rowA.
        inner = new QVBoxLayout();
        valueA = make<QLabel>(frameA, QString(kStem) + "label");
        rowA->addWidget(nameA);
        // Second in the row after the name label, so its index is 1, which the destruction test
        // relies on.
        rowA->addWidget(spinA);
        rowA->addLayout(inner);
        inner->addWidget(valueA);
        frameB = make<QFrame>(root, "Other___MESSAGETAG___");
        auto* rowB = new QHBoxLayout(frameB);
        nameB = make<QLabel>(frameB, "speed_name");
        spinB = make<QSpinBox>(frameB, "___MESSAGEID____2_speed___FIELDTAG___numeric");
        rowB->addWidget(nameB);
        rowB->addWidget(spinB);
        loose = make<QWidget>(root, "loose");
        orphan = make<QLabel>(loose, QString(kStem) + "orphan");
        column->addWidget(frameA);
        column->addWidget(frameB);
        column->addWidget(loose);
        // isVisible() is false for every child until the top window is shown, so the visibility
        // checks depend on this.
        root->show();
    }
    ~Form() { delete root; }

    QWidget* root;
    QFrame *frameA, *frameB;
    QLabel *nameA, *valueA, *nameB, *orphan;
    QSpinBox *spinA, *spinB;
    QVBoxLayout* inner;
    QWidget* loose;
};

class Finder : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        iface();  // read before any test captures standard output
    }
    // An empty root list selects the constructor without roots, which is not limited to one frame.
    // Anything printed during construction lands in lastStdout for the test to compare.
    std::unique_ptr<QWidgetFindAndReplace> finder(const QString& prefix, QList<QWidget*> roots = {})
    {
        std::unique_ptr<QWidgetFindAndReplace> f;
        lastStdout = stdoutOf([&] {
            f = roots.isEmpty() ? std::make_unique<QWidgetFindAndReplace>(prefix)
                                : std::make_unique<QWidgetFindAndReplace>(prefix, roots);
        });
        return f;
    }
    // Hiding also disables a widget, so a restored one has to have both states back.
    static bool shown(QWidget* w) { return w->isVisible() && w->isEnabled(); }
    std::string lastStdout;
};

TEST_F(Finder, FindsTheFieldsWidgetsWithTheirLayoutAndReportsAParentWithoutOne)
{
    Form form;
    // Declared after the form and so destroyed before it: the finder's destructor restores widgets
    // while they still exist.
    auto f = finder(kStem);
    EXPECT_EQ(f->_found.keys().size(), 2);
    EXPECT_EQ(f->_found.value(form.spinA), form.frameA->layout());
    EXPECT_EQ(f->_found.value(form.valueA), form.frameA->layout());  // its parent's layout
    EXPECT_FALSE(f->_found.contains(form.orphan));
    std::ostringstream line;
    // Streams the pointer so that its address takes the library's own text form, which cannot be
    // written down in advance.
    line << "No layout found in loose skipping " << static_cast<const void*>(form.loose) << "\n";
    EXPECT_EQ(lastStdout, line.str());
    // The orphan's name matches, but it was skipped for want of a layout, so it cannot be replaced
    // either.
    EXPECT_FALSE(f->replace(form.orphan, nullptr));

    auto none = finder("nothing_has_this_name");
    EXPECT_TRUE(none->_found.isEmpty());
    EXPECT_FALSE(none->replace(form.spinA, nullptr));
    none->restore();
    EXPECT_TRUE(shown(form.spinA));
}

TEST_F(Finder, HidingKeepsTheWidgetInItsLayoutUntilRestored)
{
    Form form;
    auto f = finder(kStem);
    const int place = form.frameA->layout()->indexOf(form.spinA);
    CaptureStderr();
    EXPECT_TRUE(f->replace(form.spinA, nullptr));
    EXPECT_EQ(GetCapturedStderr(), std::string("Hiding ") + kStem + "numeric\n");
    EXPECT_FALSE(form.spinA->isVisible());
    EXPECT_FALSE(form.spinA->isEnabled());
    EXPECT_EQ(form.frameA->layout()->indexOf(form.spinA), place);
    EXPECT_EQ(f->replacedfrom(form.spinA), nullptr);
    EXPECT_TRUE(f->replaced().isEmpty());
    f->restore();
    EXPECT_TRUE(shown(form.spinA));
    f->restore();  // nothing left to undo
    EXPECT_TRUE(shown(form.spinA));
}

TEST_F(Finder, ReplacementTakesThePlaceAndLeavesDetachedAndHiddenButListed)
{
    struct Case {
        const char* title;
        bool nested;
    };
    // The nested case is the harder one: _found holds the frame's layout for valueA, yet the label
    // sits in the inner one, so replace() has to reach the layout that really holds it.
    for (const Case& c : {Case{"in the frame's layout", false}, Case{"in an inner layout", true}}) {
        SCOPED_TRACE(c.title);
        Form form;
        QWidget* old = c.nested ? static_cast<QWidget*>(form.valueA) : form.spinA;
        QLayout* holder = c.nested ? static_cast<QLayout*>(form.inner) : form.frameA->layout();
        const int place = holder->indexOf(old);
        // indexOf gives -1 for a widget not in the layout; going on with that would make the later
        // place checks meaningless.
        ASSERT_GE(place, 0);
        auto f = finder(kStem);
        auto* replacement = make<QLineEdit>(form.frameA, "replacement");
        CaptureStderr();
        ASSERT_TRUE(f->replace(old, replacement));
        // (The offscreen platform may add a line of its own after ours.)
        const std::string said = GetCapturedStderr();
        const std::string line = "Replacing " + old->objectName().toStdString() + " with replacement\n";
        EXPECT_EQ(said.substr(0, line.size()), line);
        EXPECT_EQ(holder->indexOf(replacement), place);
        EXPECT_EQ(holder->indexOf(old), -1);
        EXPECT_TRUE(replacement->isVisible());
        EXPECT_FALSE(old->isVisible());
        EXPECT_FALSE(old->isEnabled());
        // The old widget leaves the layout but not its parent, so the frame still owns it while it
        // is swapped out.
        EXPECT_EQ(old->parentWidget(), form.frameA);
        EXPECT_EQ(f->replacedfrom(old), replacement);

        f->restore();
        EXPECT_EQ(holder->indexOf(old), place);
        EXPECT_EQ(holder->indexOf(replacement), -1);
        EXPECT_TRUE(shown(old));
        // With no parent left, deleting the form would not free the replacement. replaced() goes
        // on listing it after the restore, so its maker can find it and delete it.
        EXPECT_EQ(replacement->parent(), nullptr);
        EXPECT_TRUE(replacement->isHidden());
        EXPECT_EQ(f->replaced(), QList<QWidget*>{replacement});
        delete replacement;  // its maker's to dispose of
    }
}

TEST_F(Finder, DestructionRestoresEverySwap)
{
    Form form;
    auto* replacement = make<QLineEdit>(form.frameA, "replacement");
    {
        // The inner block ends the finder's life with one swap and one hide still in force; its
        // destructor has to undo both.
        auto f = finder(kStem);
        ASSERT_TRUE(f->replace(form.spinA, replacement));
        ASSERT_TRUE(f->replace(form.valueA, nullptr));
    }
    EXPECT_TRUE(shown(form.spinA));
    EXPECT_TRUE(shown(form.valueA));
    EXPECT_EQ(form.frameA->layout()->indexOf(form.spinA), 1);
    EXPECT_EQ(replacement->parent(), nullptr);
    delete replacement;
}

TEST_F(Finder, ScopedSearchLeavesOtherFramesAlone)
{
    Form form;
    auto everywhere = finder("speed_name");
    // Without roots, the same name in two messages' frames gives both labels, which is what the
    // scoped search below avoids.
    EXPECT_EQ(everywhere->_found.keys().size(), 2);  // both messages' labels

    auto scoped = finder("speed_name", {form.frameA});
    EXPECT_EQ(scoped->_found.keys(), QList<QWidget*>{form.nameA});
    // nameB has the right name but lies outside the root, so this finder never found it and
    // refuses it.
    EXPECT_FALSE(scoped->replace(form.nameB, nullptr));
    EXPECT_TRUE(scoped->replace(form.nameA, nullptr));
    EXPECT_FALSE(form.nameA->isVisible());
    EXPECT_TRUE(shown(form.nameB));

    // Roots that nest find each widget once; a root's own name is not matched.
    auto nested = finder("Tx___MESSAGETAG___", {form.root, form.frameA});
    // frameA is found once, as a child of the form; the search that starts at frameA itself adds
    // nothing.
    EXPECT_EQ(nested->_found.keys(), QList<QWidget*>{form.frameA});
    auto self = finder("Tx___MESSAGETAG___", {form.frameA});
    EXPECT_TRUE(self->_found.isEmpty());
}

TEST_F(Finder, TheRootsOfAMessageAreTheFramesItsBindersHold)
{
    Form form;
    // No binder of this test exists yet, so the message has no frames to search.
    EXPECT_TRUE(QWidgetFindAndReplace::messageFrames(message("Tx")).isEmpty());
    QICDObjectMessage binder(message("Tx"), nullptr);
    binder.frames = {form.frameA};
    // A second binder on another message checks that its frame does not turn up among those of Tx.
    QICDObjectMessage other(message("Report"), nullptr);
    other.frames = {form.frameB};
    EXPECT_EQ(QWidgetFindAndReplace::messageFrames(message("Tx")), QList<QWidget*>{form.frameA});
    EXPECT_TRUE(QWidgetFindAndReplace::messageFrames(nullptr).isEmpty());
}

TEST_F(Finder, RestoringAfterTheFormIsGoneTouchesNothing)
{
    // Held by pointer so that the form can be destroyed while the finder lives on, the reverse of
    // the other tests.
    auto form = std::make_unique<Form>();
    auto f = finder(kStem);
    // The replacement is never deleted here: no restore comes before the form goes, so it is still
    // a child of the frame and dies with it.
    auto* replacement = make<QLineEdit>(form->frameA, "replacement");
    ASSERT_TRUE(f->replace(form->spinA, replacement));
    ASSERT_TRUE(f->replace(form->valueA, nullptr));
    // Copied now because the form's members cannot be read after the reset; from then on it is
    // only an address to pass along.
    QWidget* gone = form->valueA;
    form.reset();
    // The widget was found and hidden earlier, but once it is destroyed replace() must refuse it.
    EXPECT_FALSE(f->replace(gone, nullptr));
    f->restore();
    // Runs the destructor's own restore inside the test, after the explicit one, with all the
    // widgets gone.
    f.reset();
}

}  // namespace
