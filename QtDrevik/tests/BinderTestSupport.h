#pragma once

// Helpers shared by the field binder tests: the application object, fields of
// every kind as the description reader leaves them, and a stand-in holder for
// field reservations.

#include <QApplication>
#include <QLocale>

#include <map>
#include <memory>
#include <string>

#include "ICDBooleanMessageField.h"
#include "ICDEnumMessageField.h"
#include "ICDNumericMessageField.h"
#include "ICDStringMessageField.h"
#include "ICDUiObject.h"

namespace bindertest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "binder_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    // As the handler binder does: spin boxes and validators read points.
    static const bool cLocale = (QLocale::setDefault(QLocale::c()), true);
    (void)cLocale;
    return instance;
}

// The kinds of field a binder meets, as the description reader builds them
// (it always names the type word, which sets the data type).
enum class Kind { Short, UInt, Long64, ULong64, Double, Enum, Boolean, String };

inline const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Short: return "short";
    case Kind::UInt: return "uint";
    case Kind::Long64: return "long64";
    case Kind::ULong64: return "ulong64";
    case Kind::Double: return "double";
    case Kind::Enum: return "enum";
    case Kind::Boolean: return "boolean";
    case Kind::String: return "string";
    }
    return "?";
}

// Enumeration entries used throughout: A=1, B=2, C=3.
inline std::map<std::string, unsigned int> abc() { return {{"A", 1u}, {"B", 2u}, {"C", 3u}}; }

inline std::unique_ptr<ICDGenericMessageField> makeField(Kind k, bool readOnly, unsigned int bits = 16)
{
    std::unique_ptr<ICDGenericMessageField> f;
    switch (k) {
    case Kind::Short:
        f.reset(new ICDNumericMessageField<short>(0, bits, "speed", -100, 100, 1, 0, readOnly));
        break;
    case Kind::UInt:
        f.reset(new ICDNumericMessageField<unsigned int>(0, bits, "count", 0, 1000, 1, 0, readOnly));
        break;
    case Kind::Long64:
        f.reset(new ICDNumericMessageField<long long>(0, bits, "offset", -1000, 1000, 1, 0, readOnly));
        break;
    case Kind::ULong64:
        f.reset(new ICDNumericMessageField<unsigned long long>(0, bits, "total", 0, 1000, 1, 0, readOnly));
        break;
    case Kind::Double:
        f.reset(new ICDNumericMessageField<double>(0, bits, "level", -1, 1, 0.5, 0, readOnly));
        break;
    case Kind::Enum: {
        auto values = abc();
        f.reset(new ICDEnumMessageField(0, bits, "mode", values, readOnly));
        break;
    }
    case Kind::Boolean:
        f.reset(new ICDBooleanMessageField(0, "armed", readOnly));
        break;
    case Kind::String:
        f.reset(new ICDStringMessageField(0, bits, "label", readOnly));
        break;
    }
    f->setType(kindName(k));
    return f;
}

// Somebody else (an automation) holding a field's reservation.
class Holder : public ICDUiObject {};

// A numeric field whose text carries more than its value: its value alone
// does not tell what it shows.
class Tagged : public ICDNumericMessageField<int> {
public:
    Tagged() : ICDNumericMessageField<int>(0, 16, "tagged", 0, 100, 1, 0, false) {}
    std::string get() override { return ICDNumericMessageField<int>::get() + tag; }
    std::string tag = " A";
};

}  // namespace bindertest
