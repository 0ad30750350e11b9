#ifndef ICDABSTRACTFACTORY_H
#define ICDABSTRACTFACTORY_H

#include <map>
#include <string>

class ICDMessage;
class ICDGenericMessageField;

// Creation of every message and field of an interface description. The
// description reader never constructs an item itself: the presentation layer
// hands it a factory whose objects also know their widgets, while the core
// stays free of any toolkit.
//
// Every operation returns a new heap object that the caller owns until it
// hands it on (a message to its handler, a field to its message). A factory
// holds no state and is never deleted through this interface.
class ICDAbstractFactory {
public:
    // Default: a plain ICDMessage built from exactly these arguments.
    virtual ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits,
                                       bool periodic, bool isRequest);

    virtual ICDGenericMessageField* new_ICDEnumMessageField(unsigned int start, unsigned int width,
                                                            std::string name,
                                                            std::map<std::string, unsigned int>& values,
                                                            bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int start, std::string name,
                                                               bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDStringMessageField(unsigned int start, unsigned int width,
                                                              std::string name, bool readOnly) = 0;

    // Numeric fields: range minimum and maximum, the value of one raw unit
    // and the value of raw 0, all of the field's own type.
    virtual ICDGenericMessageField* new_ICDIntegerMessageField(unsigned int start, unsigned int width,
                                                               std::string name, int min, int max,
                                                               int weight, int offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDUnsignedIntegerMessageField(
        unsigned int start, unsigned int width, std::string name, unsigned int min, unsigned int max,
        unsigned int weight, unsigned int offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDShortMessageField(unsigned int start, unsigned int width,
                                                             std::string name, short min, short max,
                                                             short weight, short offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDUnsignedShortMessageField(
        unsigned int start, unsigned int width, std::string name, unsigned short min,
        unsigned short max, unsigned short weight, unsigned short offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDLongMessageField(unsigned int start, unsigned int width,
                                                            std::string name, long min, long max,
                                                            long weight, long offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDUnsignedLongMessageField(
        unsigned int start, unsigned int width, std::string name, unsigned long min, unsigned long max,
        unsigned long weight, unsigned long offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDLongLongMessageField(
        unsigned int start, unsigned int width, std::string name, long long min, long long max,
        long long weight, long long offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDUnsignedLongLongMessageField(
        unsigned int start, unsigned int width, std::string name, unsigned long long min,
        unsigned long long max, unsigned long long weight, unsigned long long offset,
        bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDFloatMessageField(unsigned int start, unsigned int width,
                                                             std::string name, float min, float max,
                                                             float weight, float offset, bool readOnly) = 0;
    virtual ICDGenericMessageField* new_ICDDoubleMessageField(unsigned int start, unsigned int width,
                                                              std::string name, double min, double max,
                                                              double weight, double offset,
                                                              bool readOnly) = 0;

protected:
    ~ICDAbstractFactory() = default;
};

#endif  // ICDABSTRACTFACTORY_H
