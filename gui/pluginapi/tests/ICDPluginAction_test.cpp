// The action tree of a plug-in: checked states in and out of exclusive
// groups, the help texts built from dictionaries, and the version text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ICDPluginAction.h"
#include "ICDPluginEntry.h"

namespace {

// A parent of the given type with `count` children of `childType`, appended
// as a plug-in appends them.
struct Family {
    Family(ICDPluginActionType parentType, ICDPluginActionType childType, int count)
        : parent(100, "parent", parentType, ACTION_KIND_SIMPLE, nullptr)
    {
        // Both members exist before this body runs, so each child can take the address of the
        // parent. The ids count up from 101, clear of the parent's 100.
        for (int i = 0; i < count; ++i) {
            kids.push_back(std::make_unique<ICDPluginAction>(101 + i, "child" + std::to_string(i), childType,
                                                             ACTION_KIND_SIMPLE, &parent));
            // The parent's list does not own its entries; kids keeps the children alive.
            parent.children.push_back(kids.back().get());
        }
    }
    std::vector<bool> checked() const
    {
        std::vector<bool> states;
        for (const auto& kid : kids) states.push_back(kid->getChecked());
        return states;
    }
    // Declared before kids, so the parent is built first and destroyed last. The children point at
    // this very member, so a Family must stay where it was built.
    ICDPluginAction parent;
    std::vector<std::unique_ptr<ICDPluginAction>> kids;
};

struct SetCheckedCase {
    const char* name;
    ICDPluginActionType parentType;
    ICDPluginActionType childType;
    int count;
    // Applied in the order written, and each index must be below count.
    std::vector<std::pair<int, bool>> calls;  // child index, value
    // One state per child in child order; the vectors are compared with their sizes, so the row
    // with 500 children needs 500 entries.
    std::vector<bool> expected;
};

}  // namespace

TEST(ICDPluginAction, SetCheckedTable)
{
    // In the first row, checking child 0 gives true, false, false; checking child 1 then clears
    // all three flags and stores its own, which gives false, true, false. Under a plain menu the
    // clearing is skipped, so checks on children 0 and 2 both remain.
    const std::vector<SetCheckedCase> cases = {
        {"group of three, second checked", ACTION_TYPE_EX_GROUP, ACTION_TYPE_CHECKABLE, 3,
         {{0, true}, {1, true}}, {false, true, false}},
        {"group of three, checked then unchecked", ACTION_TYPE_EX_GROUP, ACTION_TYPE_CHECKABLE, 3,
         {{1, true}, {1, false}}, {false, false, false}},
        {"group of one", ACTION_TYPE_EX_GROUP, ACTION_TYPE_CHECKABLE, 1, {{0, true}}, {true}},
        {"large group, last checked", ACTION_TYPE_EX_GROUP, ACTION_TYPE_CHECKABLE, 500,
         {{0, true}, {250, true}, {499, true}}, [] { std::vector<bool> v(500, false); v[499] = true; return v; }()},
        {"plain menu keeps independent checks", ACTION_TYPE_MENU, ACTION_TYPE_CHECKABLE, 3,
         {{0, true}, {2, true}}, {true, false, true}},
        {"normal actions never store", ACTION_TYPE_MENU, ACTION_TYPE_NORMAL, 2, {{0, true}, {1, true}},
         {false, false}},
        {"normal action in a group still clears", ACTION_TYPE_EX_GROUP, ACTION_TYPE_NORMAL, 2,
         {{0, true}}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new family for each row keeps checks from one row out of the next.
        Family family(c.parentType, c.childType, c.count);
        for (const auto& [index, value] : c.calls) family.kids[index]->setChecked(value);
        EXPECT_EQ(family.checked(), c.expected);
    }

    // A normal action inside an exclusive group clears its checkable siblings.
    Family mixed(ACTION_TYPE_EX_GROUP, ACTION_TYPE_CHECKABLE, 2);
    // The table gives all children of a family one type, so a mixed group is built by hand. The
    // extra action joins only the parent's list and not kids, which is why checked() still reports
    // two states below.
    ICDPluginAction normal(200, "normal", ACTION_TYPE_NORMAL, ACTION_KIND_SIMPLE, &mixed.parent);
    mixed.parent.children.push_back(&normal);
    // A sibling has to be checked first, or there would be nothing for the normal action to clear.
    mixed.kids[0]->setChecked(true);
    normal.setChecked(true);
    EXPECT_EQ(mixed.checked(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(normal.getChecked());

    // Top-level checkable and non-checkable types.
    ICDPluginAction checkable(1, "c", ACTION_TYPE_CHECKABLE, ACTION_KIND_COMMAND, nullptr);
    EXPECT_FALSE(checkable.getChecked());
    checkable.setChecked(true);
    EXPECT_TRUE(checkable.getChecked());
    // Without a parent no clearing takes place, and none of these types stores the value, so the
    // call changes nothing.
    for (ICDPluginActionType type : {ACTION_TYPE_NORMAL, ACTION_TYPE_MENU, ACTION_TYPE_EX_GROUP}) {
        ICDPluginAction other(2, "o", type, ACTION_KIND_SIMPLE, nullptr);
        other.setChecked(true);
        EXPECT_FALSE(other.getChecked()) << type;
    }
}

TEST(ICDPluginAction, ConstructionStoresEverythingAndAppendsNothing)
{
    ICDPluginAction parent(7, "menu", ACTION_TYPE_MENU, ACTION_KIND_SIMPLE, nullptr);
    // The largest 32-bit id shows that the value comes back unsigned and whole. The parent's list
    // stays empty because the constructor stores the pointer and leaves appending to the plug-in.
    ICDPluginAction child(0xFFFFFFFFu, "child", ACTION_TYPE_CHECKABLE, ACTION_KIND_CALLABLE, &parent);
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(child.getId(), 0xFFFFFFFFu);
    EXPECT_EQ(child.getName(), "child");
    EXPECT_EQ(child.getActionType(), ACTION_TYPE_CHECKABLE);
    EXPECT_EQ(child.getActionKind(), ACTION_KIND_CALLABLE);
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_FALSE(child.getChecked());
    EXPECT_EQ(child.help(), "");
    ICDDictionary out;
    // A key set beforehand shows that the base execute neither clears the output dictionary nor
    // adds to it.
    out.set("kept", true);
    EXPECT_FALSE(child.execute(ICDDictionary(), &out));
    EXPECT_EQ(out.keys(), std::vector<std::string>{"kept"});
}

TEST(ICDPluginAction, DictionaryTexts)
{
    // The keys go in out of order, and the expected text lists them sorted by character code, so
    // the capital M of Mid comes before alpha.
    ICDDictionary all;
    all.set("zeta", std::string("text"));
    all.set("alpha", true);
    all.set("Mid", 3.5);
    all.set("beta", 12L);
    EXPECT_EQ(DictionaryToString(all),
              "    Mid as double\n"
              "    alpha as bool\n"
              "    beta as long\n"
              "    zeta as string\n");
    EXPECT_EQ(DictionaryToString(ICDDictionary()), "");

    ICDPluginAction query(1, "query", ACTION_TYPE_NORMAL, ACTION_KIND_CALLABLE, nullptr);
    ICDDictionary in, out;
    in.set("field", std::string(""));
    out.set("id", 0L);
    // The description stands on its own line between the call form and the inputs. The lone line
    // feed after each key list is the one added by getHelpFromDictionaries.
    const std::string nine =
        "query(...)\n"
        "    query( inputs, outputs ) -> bool\n"
        "Query automations\n"
        "    inputs  = dictionary object composed of pairs of key (string) -> value:\n"
        "    field as string\n"
        "\n"
        "    outputs = dictionary object composed of pairs of key (string) -> value:\n"
        "    id as long\n"
        "\n";
    EXPECT_EQ(query.getHelpFromDictionaries(in, out, "Query automations"), nine);

    // With no description its line is left out altogether, and each empty dictionary leaves its
    // heading followed by a blank line.
    const std::string bare =
        "query(...)\n"
        "    query( inputs, outputs ) -> bool\n"
        "    inputs  = dictionary object composed of pairs of key (string) -> value:\n"
        "\n"
        "    outputs = dictionary object composed of pairs of key (string) -> value:\n"
        "\n";
    EXPECT_EQ(query.getHelpFromDictionaries(ICDDictionary(), ICDDictionary(), ""), bare);
}

TEST(ICDPluginEntry, VersionTextIsExact)
{
    // The text is joined from the revision and the two version numbers, so raising either number
    // means changing this literal too.
    EXPECT_EQ(getPluginAPIVersion(), std::string("$Revision: 122971 $ P8.8"));
}
