/*
 * Gives messages and fields a default form description by handing each object to the matching
 * QICDFormWriter function. A description parser that is passed QICDAbstractFactory creates its
 * items through the virtual new_ calls, so it gets these subclasses while seeing only the base
 * types. Later getDefaultUi calls on those base pointers then reach the form writer.
 */
#pragma once

// Minimal Qt-aware items and factory for the form writer's tests and
// benchmark, used only while the library does not provide its own
// QICDAbstractFactory.h; once it does, that header is included instead and
// this file can go.
#include "ICDAbstractFactory.h"
#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"
#include "ICDMessage.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"
#include "QICDFormWriter.h"
class QICDMessage : public ICDMessage {
public:
    // The object name is derived from the id alone, so messages sharing an id also share this
    // name, whatever their `name` is. It is assigned in the body because the member belongs to the
    // base class.
    QICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic, bool isRequest)
        : ICDMessage(id, name, bits, periodic, isRequest) { _abstract_object_name = QICDFormWriter::messageObjectName(id); }
    std::string getDefaultUi() override { return QICDFormWriter::messageUi(this); }
};
class QICDEnumMessageField : public ICDEnumMessageField {
public:
    using ICDEnumMessageField::ICDEnumMessageField;
    std::string getDefaultUi() override { return QICDFormWriter::enumFieldUi(this); }
};
class QICDBooleanMessageField : public ICDBooleanMessageField {
public:
    using ICDBooleanMessageField::ICDBooleanMessageField;
    std::string getDefaultUi() override { return QICDFormWriter::booleanFieldUi(this); }
};
class QICDStringMessageField : public ICDStringMessageField {
public:
    using ICDStringMessageField::ICDStringMessageField;
    std::string getDefaultUi() override { return QICDFormWriter::stringFieldUi(this); }
};
// Each T is a separate class, so numericFieldUi receives a pointer that still carries the exact
// number type.
template <class T>
class QICDNumericMessageField : public ICDNumericMessageField<T> {
public:
    using ICDNumericMessageField<T>::ICDNumericMessageField;
    std::string getDefaultUi() override { return QICDFormWriter::numericFieldUi(this); }
};
// Defines one factory override per number type: NUM(new_ICDShortMessageField, short) takes a to d
// as short and returns a new QICDNumericMessageField<short>. Because of `override`, a signature
// that differs from the base class fails to compile.
#define NUM(F, T) ICDGenericMessageField* F(unsigned int s, unsigned int w, std::string n, T a, T b, T c, T d, bool r) override { return new QICDNumericMessageField<T>(s, w, n, a, b, c, d, r); }
class QICDAbstractFactory : public ICDAbstractFactory {
public:
    // Like the other makers, returns a plain `new` object that the factory keeps no record of, so
    // releasing it is left to the receiving side.
    ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits, bool p, bool r) override { return new QICDMessage(id, name, bits, p, r); }
    ICDGenericMessageField* new_ICDEnumMessageField(unsigned int s, unsigned int w, std::string n, std::map<std::string, unsigned int>& v, bool r) override { return new QICDEnumMessageField(s, w, n, v, r); }
    ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int s, std::string n, bool r) override { return new QICDBooleanMessageField(s, n, r); }
    ICDGenericMessageField* new_ICDStringMessageField(unsigned int s, unsigned int w, std::string n, bool r) override { return new QICDStringMessageField(s, w, n, r); }
    NUM(new_ICDIntegerMessageField, int)
    NUM(new_ICDUnsignedIntegerMessageField, unsigned int)
    NUM(new_ICDShortMessageField, short)
    NUM(new_ICDUnsignedShortMessageField, unsigned short)
    NUM(new_ICDLongMessageField, long)
    NUM(new_ICDUnsignedLongMessageField, unsigned long)
    NUM(new_ICDLongLongMessageField, long long)
    NUM(new_ICDUnsignedLongLongMessageField, unsigned long long)
    NUM(new_ICDFloatMessageField, float)
    NUM(new_ICDDoubleMessageField, double)
};
#undef NUM
