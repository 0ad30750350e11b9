/*
 * Keeps the data of one node in a plug-in's action tree and builds the help text that scripts see.
 * The parent pointer given at construction is only stored; the checked state depends on it later,
 * when setChecked walks the parent's children to keep an exclusive group down to one checked
 * entry. That walk sees only actions already appended to the parent's list. The help text is put
 * together from the action's name and one DictionaryToString listing for each direction.
 */
#include "ICDPluginAction.h"

#include <utility>

ICDPluginAction::ICDPluginAction(unsigned int id, std::string name, ICDPluginActionType type,
                                 ICDPluginActionKind kind, ICDPluginAction* parent)
    : _id(id), _name(std::move(name)), _type(type), _kind(kind), _parent(parent)
{
}

std::string ICDPluginAction::help()
{
    return std::string();
}

bool ICDPluginAction::execute(ICDDictionary, ICDDictionary*)
{
    return false;
}

unsigned int ICDPluginAction::getId() const
{
    return _id;
}

std::string ICDPluginAction::getName() const
{
    return _name;
}

ICDPluginActionType ICDPluginAction::getActionType() const
{
    return _type;
}

ICDPluginActionKind ICDPluginAction::getActionKind() const
{
    return _kind;
}

ICDPluginAction* ICDPluginAction::getParent() const
{
    return _parent;
}

bool ICDPluginAction::getChecked() const
{
    // A derived class can write the protected flag directly, so the type is tested on reading as
    // well as on storing.
    return _type == ACTION_TYPE_CHECKABLE && _checked;
}

void ICDPluginAction::setChecked(bool value)
{
    // The flags of the siblings are cleared directly: going through their
    // setChecked would start the same clearing again from each of them.
    if (_parent != nullptr && _parent->_type == ACTION_TYPE_EX_GROUP) {
        // The list normally holds this action too, so its own flag is cleared here and the new
        // value must be stored after the loop. Clearing does not depend on the value:
        // setChecked(false) on one entry leaves the whole group unchecked.
        for (ICDPluginAction* sibling : _parent->children) {
            if (sibling != nullptr && sibling->_type == ACTION_TYPE_CHECKABLE) {
                sibling->_checked = false;
            }
        }
    }
    if (_type == ACTION_TYPE_CHECKABLE) {
        _checked = value;
    }
}

std::string ICDPluginAction::getHelpFromDictionaries(ICDDictionary in, ICDDictionary out,
                                                     std::string description)
{
    std::string text = _name + "(...)\n";
    text += "    " + _name + "( inputs, outputs ) -> bool\n";
    if (!description.empty()) {
        text += description + "\n";
    }
    text += "    inputs  = dictionary object composed of pairs of key (string) -> value:\n";
    // Each listed key already ends in a line feed, so the extra one leaves a blank line after the
    // section. An empty dictionary gives just that blank line.
    text += DictionaryToString(std::move(in)) + "\n";
    text += "    outputs = dictionary object composed of pairs of key (string) -> value:\n";
    text += DictionaryToString(std::move(out)) + "\n";
    return text;
}

std::string DictionaryToString(ICDDictionary dictionary)
{
    std::string text;
    for (const std::string& key : dictionary.keys()) {
        // The tests run in order and string is the fallback for a key that none of them accepts.
        const char* type = dictionary.isBoolean(key) ? " as bool"
                           : dictionary.isLong(key)  ? " as long"
                           : dictionary.isDouble(key) ? " as double"
                                                      : " as string";
        text += "    " + key + type + "\n";
    }
    return text;
}
