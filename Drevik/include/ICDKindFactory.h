/*
 * Turns each creation call of the abstract factory into a single new of the class chosen by the
 * template arguments, handed back through the base message or field pointer. The factory holds no
 * state and keeps no pointer to what it built, so releasing the object falls to the caller. The
 * chosen classes must derive from ICDMessage or ICDGenericMessageField and accept the constructor
 * arguments in the order passed here.
 */
#ifndef ICDKINDFACTORY_H
#define ICDKINDFACTORY_H

#include <map>
#include <string>
#include <utility>

#include "ICDAbstractFactory.h"

// A factory whose fourteen operations each build one given class from exactly
// the arguments received. The core's plain factory and the Qt layer's factory
// differ only in the classes they make, so both are this template with their
// own kinds.
template <class Message, class EnumField, class BooleanField, class StringField,
          template <class> class NumericField>
class ICDKindFactory : public ICDAbstractFactory {
public:
    ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic,
                               bool isRequest) override
    {
        return new Message(id, std::move(name), bits, periodic, isRequest);
    }
    // The map goes on by reference, neither copied nor changed here; what becomes of it is up to
    // the constructor of EnumField.
    ICDGenericMessageField* new_ICDEnumMessageField(unsigned int start, unsigned int width,
                                                    std::string name,
                                                    std::map<std::string, unsigned int>& values,
                                                    bool readOnly) override
    {
        return new EnumField(start, width, std::move(name), values, readOnly);
    }
    // There is no width to pass: the field class settles it itself.
    ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int start, std::string name,
                                                       bool readOnly) override
    {
        return new BooleanField(start, std::move(name), readOnly);
    }
    ICDGenericMessageField* new_ICDStringMessageField(unsigned int start, unsigned int width,
                                                      std::string name, bool readOnly) override
    {
        return new StringField(start, width, std::move(name), readOnly);
    }

// One numeric slot: a NumericField<T> built from the slot's arguments.
#define ICD_KIND_FACTORY_NUMERIC_SLOT(SLOT, T)                                                  \
    ICDGenericMessageField* SLOT(unsigned int start, unsigned int width, std::string name, T min, \
                                 T max, T weight, T offset, bool readOnly) override             \
    {                                                                                           \
        return new NumericField<T>(start, width, std::move(name), min, max, weight, offset,    \
                                   readOnly);                                                   \
    }
    // T types the limits, weight and offset alike, so an argument is converted before the field
    // sees it: a weight of 0.5 given to the int slot arrives as 0. T must also match the parameter
    // type of the base's operation exactly, or override stops the build.
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDIntegerMessageField, int)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDUnsignedIntegerMessageField, unsigned int)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDShortMessageField, short)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDUnsignedShortMessageField, unsigned short)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDLongMessageField, long)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDUnsignedLongMessageField, unsigned long)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDLongLongMessageField, long long)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDUnsignedLongLongMessageField, unsigned long long)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDFloatMessageField, float)
    ICD_KIND_FACTORY_NUMERIC_SLOT(new_ICDDoubleMessageField, double)
#undef ICD_KIND_FACTORY_NUMERIC_SLOT
};

#endif  // ICDKINDFACTORY_H
