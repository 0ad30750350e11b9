#ifndef ICDPLUGINACTION_H
#define ICDPLUGINACTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "ICDDictionary.h"

// How the host shows an action in its menus.
enum ICDPluginActionType : std::int32_t {
    ACTION_TYPE_NORMAL = 1,     // a plain menu entry
    ACTION_TYPE_MENU = 2,       // a sub-menu of the action's children
    ACTION_TYPE_EX_GROUP = 3,   // a sub-menu whose children form one exclusive group
    ACTION_TYPE_CHECKABLE = 4,  // a checkable entry: the only type that keeps its checked flag
};

// Who reaches an action: menus (simple and command alike) or scripts only.
enum ICDPluginActionKind : std::int32_t {
    ACTION_KIND_SIMPLE = 1,
    ACTION_KIND_COMMAND = 2,
    ACTION_KIND_CALLABLE = 3,  // called by scripts with dictionaries; never in a menu
};

// One command of a plug-in. A plug-in builds a tree of them: it creates an
// action with its parent and appends it to the parent's `children` itself.
//
// Objects of this class cross from a plug-in library into the host, which
// compiles the same class: keep the layout and the order of the virtual
// functions. There is deliberately no virtual destructor (a derived action
// that needs one declares it); the library that made an action frees it.
// No lock: the checked flag is set on the GUI thread.
class __attribute__((visibility("default"))) ICDPluginAction {
public:
    ICDPluginAction(unsigned int id, std::string name, ICDPluginActionType type,
                    ICDPluginActionKind kind, ICDPluginAction* parent);

    // Help text for scripts; empty here.
    virtual std::string help();
    // Runs a script-callable action; here nothing is written and the result is false.
    virtual bool execute(ICDDictionary in, ICDDictionary* out);

    unsigned int getId() const;
    std::string getName() const;
    ICDPluginActionType getActionType() const;
    ICDPluginActionKind getActionKind() const;
    ICDPluginAction* getParent() const;

    // The checked flag of a checkable action; false for every other type.
    bool getChecked() const;
    // Inside an exclusive group first clears every checkable sibling (itself
    // included), then stores the value when this action is checkable.
    void setChecked(bool value);

    // The help text of a script-callable action: its call form, the
    // description (when not empty) and the keys and types of both dictionaries.
    std::string getHelpFromDictionaries(ICDDictionary in, ICDDictionary out, std::string description);

    // Child actions in menu order; filled by the plug-in, not owned.
    std::vector<ICDPluginAction*> children;

protected:
    unsigned int _id;
    std::string _name;
    bool _checked = false;
    ICDPluginActionType _type;
    ICDPluginActionKind _kind;
    ICDPluginAction* _parent;
};

// One line per key, in the dictionary's key order: four blanks, the key and
// " as bool", " as long", " as double" or " as string", then a line feed.
__attribute__((visibility("default"))) std::string DictionaryToString(ICDDictionary dictionary);

#endif  // ICDPLUGINACTION_H
