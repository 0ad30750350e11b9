// Plug-in action trees turned into menus, and clicks routed back to the plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>

#include <memory>
#include <vector>

#include "ICDPluginObject.h"
#include "TevlinMainWindow.h"

namespace {

// Returns the one application object, created on the first call. Menus are widgets, so each test
// calls this before it makes one.
QApplication& appTevlinMainWindowMenus()
{
    static int argc = 1;
    static char name[] = "TevlinMainWindowMenus_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Records every action it is told of, with the action's checked state then.
class Recorder : public ICDPluginObject {
public:
    Recorder() : ICDPluginObject("recorder") {}
    // Notes the id and looks up the action's checked state at this very moment; read after the
    // test, the actions would show just their final state. The two lists stay in step as long as
    // each id told belongs to exactly one action in `all`.
    void onPluginAction(unsigned int id) override
    {
        told.push_back(id);
        for (ICDPluginAction* a : all)
            if (a->getId() == id) checkedWhenTold.push_back(a->getChecked());
    }
    void start() override {}
    void stop() override {}
    void onSetDrevik(Drevik*) override {}
    std::vector<unsigned int> told;
    std::vector<bool> checkedWhenTold;
    // Pointers to the actions of the Tree, which owns them and adds each one here.
    std::vector<ICDPluginAction*> all;
};

// Builds action trees; owns the actions.
struct Tree {
    // Without a parent the action becomes a top entry, otherwise it joins the parent's children in
    // call order. The returned pointer stays valid as the tree grows, because the vector moves its
    // unique_ptrs and not the actions. Callers use it to set the checked state or as a parent for
    // further actions.
    ICDPluginAction* add(unsigned id, const char* name, ICDPluginActionType type, ICDPluginAction* parent = nullptr,
                         ICDPluginActionKind kind = ACTION_KIND_SIMPLE)
    {
        owned.push_back(std::make_unique<ICDPluginAction>(id, name, type, kind, parent));
        ICDPluginAction* a = owned.back().get();
        if (parent) parent->children.push_back(a);
        else top.push_back(a);
        plugin.all.push_back(a);
        return a;
    }
    // Hands over the top actions alone; parsePluginAction() reaches the children through them. The
    // recorder goes along as the plug-in to be told of clicks.
    void parseInto(QMenu* menu)
    {
        for (ICDPluginAction* a : top) TevlinMainWindow::parsePluginAction(&plugin, menu, a);
    }
    std::vector<std::unique_ptr<ICDPluginAction>> owned;
    std::vector<ICDPluginAction*> top;
    Recorder plugin;
};

// One line per entry: "name#id" (with "[x]"/"[ ]" when checkable) or
// "name{...}" for a sub-menu, "<group>" marking a sub-menu with an action group.
QString describe(QMenu* menu)
{
    QStringList items;
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            // Direct children only, since a group inside a deeper sub-menu would otherwise mark
            // the menus above it as well.
            const bool grouped = !a->menu()->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
            items << a->text() + (grouped ? "<group>" : "") + "{" + describe(a->menu()) + "}";
            continue;
        }
        // The id comes from the "Identifier" property of the menu entry, so the text shows which
        // plug-in action an entry stands for.
        QString item = a->text() + "#" + a->property("Identifier").toString();
        if (a->isCheckable()) item += a->isChecked() ? "[x]" : "[ ]";
        items << item;
    }
    return items.join(' ');
}

}  // namespace

TEST(PluginMenus, ActionTreesGiveTheirMenus)
{
    appTevlinMainWindowMenus();
    // `build` fills an empty tree, and `expected` is what describe() must return for the menu made
    // from it.
    struct Case {
        const char* name;
        std::function<void(Tree&)> build;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"normal and checkable entries",
         [](Tree& t) {
             t.add(1, "Run", ACTION_TYPE_NORMAL);
             // The state is set before the menu is built and must show up in the new entry, here
             // as "[x]".
             t.add(2, "Watch", ACTION_TYPE_CHECKABLE)->setChecked(true);
             t.add(3, "Quiet", ACTION_TYPE_CHECKABLE);
         },
         "Run#1 Watch#2[x] Quiet#3[ ]"},
        {"menu with children",
         [](Tree& t) {
             ICDPluginAction* m = t.add(10, "Tools", ACTION_TYPE_MENU);
             t.add(11, "A", ACTION_TYPE_NORMAL, m);
             ICDPluginAction* deeper = t.add(12, "More", ACTION_TYPE_MENU, m);
             t.add(13, "B", ACTION_TYPE_CHECKABLE, deeper);
         },
         "Tools{A#11 More{B#13[ ]}}"},
        {"exclusive group",
         [](Tree& t) {
             // The group becomes a sub-menu of its own name, with its members as entries and a
             // QActionGroup attached.
             ICDPluginAction* g = t.add(20, "Mode", ACTION_TYPE_EX_GROUP);
             t.add(21, "Slow", ACTION_TYPE_CHECKABLE, g);
             t.add(22, "Fast", ACTION_TYPE_CHECKABLE, g)->setChecked(true);
         },
         "Mode<group>{Slow#21[ ] Fast#22[x]}"},
        {"callable kept out with its children",
         [](Tree& t) {
             // A callable action is left out together with everything below it, even when the
             // child is an ordinary one. A command is shown like a simple action.
             ICDPluginAction* c = t.add(30, "query", ACTION_TYPE_MENU, nullptr, ACTION_KIND_CALLABLE);
             t.add(31, "inner", ACTION_TYPE_NORMAL, c);
             t.add(32, "shown", ACTION_TYPE_NORMAL, nullptr, ACTION_KIND_COMMAND);
             t.add(33, "hidden", ACTION_TYPE_CHECKABLE, nullptr, ACTION_KIND_CALLABLE);
         },
         "shown#32"},
        {"duplicate names merged",
         [](Tree& t) {
             // The ids tell which duplicate wins: "Same" stays #40 and 41 is dropped. The second
             // "Menu" is merged into the first, where "y" (45) is new but "x" (46) gives way to
             // the existing 43.
             t.add(40, "Same", ACTION_TYPE_NORMAL);
             t.add(41, "Same", ACTION_TYPE_CHECKABLE);
             ICDPluginAction* m1 = t.add(42, "Menu", ACTION_TYPE_MENU);
             t.add(43, "x", ACTION_TYPE_NORMAL, m1);
             ICDPluginAction* m2 = t.add(44, "Menu", ACTION_TYPE_MENU);
             t.add(45, "y", ACTION_TYPE_NORMAL, m2);
             t.add(46, "x", ACTION_TYPE_NORMAL, m2);
         },
         "Same#40 Menu{x#43 y#45}"},
        {"normal and checkable actions hide their children",
         [](Tree& t) {
             // Children appear only below menus and groups; a normal or checkable action shows as
             // a single entry without them.
             ICDPluginAction* n = t.add(50, "Plain", ACTION_TYPE_NORMAL);
             t.add(51, "child", ACTION_TYPE_NORMAL, n);
             ICDPluginAction* c = t.add(52, "Check", ACTION_TYPE_CHECKABLE);
             t.add(53, "child2", ACTION_TYPE_NORMAL, c);
         },
         "Plain#50 Check#52[ ]"},
        {"menu named like a plain entry is skipped",
         [](Tree& t) {
             // Merging needs a menu on both sides. Here a plain entry already has the name, so the
             // later menu is dropped with its child and a message goes to stderr.
             t.add(60, "Clash", ACTION_TYPE_NORMAL);
             ICDPluginAction* m = t.add(61, "Clash", ACTION_TYPE_MENU);
             t.add(62, "lost", ACTION_TYPE_NORMAL, m);
         },
         "Clash#60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.build(tree);
        // The menu's title is part of the message expected below. Declared after the tree, the
        // menu is destroyed before the actions and the plug-in its entries were made from.
        QMenu menu("Plugin");
        testing::internal::CaptureStderr();
        tree.parseInto(&menu);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(describe(&menu), c.expected);
        // The expected output is chosen by the word "skipped" in the case's name, so renaming a
        // case can change what is checked here.
        if (QString(c.name).contains("skipped"))
            EXPECT_EQ(err, "Plugin action 'Clash' skipped: 'Plugin' holds a plain entry of that name\n");
        else
            EXPECT_EQ(err, "");
    }
}

TEST(PluginMenus, ParsingAgainAddsOnlyNewNamesAndNoSecondGroup)
{
    appTevlinMainWindowMenus();
    Tree tree;
    ICDPluginAction* group = tree.add(1, "Mode", ACTION_TYPE_EX_GROUP);
    tree.add(2, "A", ACTION_TYPE_CHECKABLE, group);
    tree.add(3, "Top", ACTION_TYPE_NORMAL);
    QMenu menu("Plugin");
    tree.parseInto(&menu);
    // Added between two passes: one action into the existing group and one at the top. The first
    // pass after this must add both, the second nothing.
    tree.add(4, "B", ACTION_TYPE_CHECKABLE, group);
    tree.add(5, "Later", ACTION_TYPE_NORMAL);
    tree.parseInto(&menu);
    tree.parseInto(&menu);
    EXPECT_EQ(describe(&menu), "Mode<group>{A#2[ ] B#4[ ]} Top#3 Later#5");

    QMenu* sub = menu.actions().front()->menu();
    const auto groups = sub->findChildren<QActionGroup*>();
    // This search is recursive and still finds a single group after three passes, so the sub-menu
    // and its group were reused.
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups.front()->actions().size(), 1);
    EXPECT_EQ(groups.front()->actions().front()->text(), "A");
    EXPECT_TRUE(groups.front()->isExclusive());
}

TEST(PluginMenus, ClickStoresTheCheckedStateBeforeThePluginIsTold)
{
    appTevlinMainWindowMenus();
    Tree tree;
    ICDPluginAction* group = tree.add(1, "Mode", ACTION_TYPE_EX_GROUP);
    ICDPluginAction* slow = tree.add(2, "Slow", ACTION_TYPE_CHECKABLE, group);
    ICDPluginAction* fast = tree.add(3, "Fast", ACTION_TYPE_CHECKABLE, group);
    ICDPluginAction* watch = tree.add(4, "Watch", ACTION_TYPE_CHECKABLE);
    tree.add(5, "Run", ACTION_TYPE_NORMAL);
    QMenu menu("Plugin");
    tree.parseInto(&menu);

    // Finds an entry by its text in one menu, without looking into sub-menus.
    auto entry = [&](QMenu* m, const char* text) {
        for (QAction* a : m->actions())
            if (a->text() == text) return a;
        // The cast is needed because a lambda with a deduced return type must return the same type
        // everywhere, and a bare nullptr is not a QAction*.
        return static_cast<QAction*>(nullptr);
    };
    QMenu* modes = entry(&menu, "Mode")->menu();
    // trigger() acts like a click: it toggles a checkable entry and then emits its signal.
    // Choosing Fast next unchecks Slow through the exclusive group, and Watch is switched on and
    // off again.
    entry(modes, "Slow")->trigger();
    entry(modes, "Fast")->trigger();
    entry(&menu, "Watch")->trigger();
    entry(&menu, "Watch")->trigger();
    entry(&menu, "Run")->trigger();

    // Five clicks, five calls. Slow losing its check mark to Fast adds no second 2 to the list.
    EXPECT_EQ(tree.plugin.told, (std::vector<unsigned>{2, 3, 4, 4, 5}));
    // In click order: Slow on, Fast on, Watch on, Watch off, and Run, which has no check mark.
    // Were the plug-in told before the state was stored, the first value would be false.
    EXPECT_EQ(tree.plugin.checkedWhenTold, (std::vector<bool>{true, true, true, false, false}));
    // The plug-in got no call when Slow was unchecked, yet the stored state of its action must
    // follow the menu entry.
    EXPECT_FALSE(slow->getChecked());
    EXPECT_TRUE(fast->getChecked());
    EXPECT_FALSE(watch->getChecked());
    EXPECT_FALSE(entry(modes, "Slow")->isChecked());
}
