/*
 * Checks that the Qt factory hands out Qt-aware messages and fields wherever the core factory
 * interface is asked for one. Messages are made while a temporary Qt message handler collects the
 * debug lines they log, then their names and flags are read back. Fields are made through the core
 * interface, and their dynamic class and data type number are compared with a table. A last test
 * sets a Qt numeric field beside a core field built with equal arguments and expects the same
 * behaviour.
 */
#include "QICDAbstractFactory.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "QICDBooleanMessageField.h"
#include "QICDEnumMessageField.h"
#include "QICDMessage.h"
#include "QICDNumericMessageField.h"
#include "QICDStringMessageField.h"

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a captured
// list. It has to be emptied before each use.
QStringList debugLines;
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg) debugLines << text;
}

TEST(QICDAbstractFactory, MessagesLogTheirSizeAndCarryTheirObjectName)
{
    QICDAbstractFactory factory;
    debugLines.clear();
    // Installed before the messages are made, since they log while being created.
    QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    // The size is given in bits and logged in whole bytes, rounded up: 12 bits give 2, and 0 bits
    // give 0.
    std::unique_ptr<ICDMessage> status(factory.new_ICDMessage(5, "status", 12, false, false));
    std::unique_ptr<ICDMessage> twin(factory.new_ICDMessage(6, "status", 0, true, true));
    // Put back before the first assertion: a failing ASSERT leaves the test at once, and the
    // collecting handler would stay installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_NE(nullptr, dynamic_cast<QICDMessage*>(status.get()));
    EXPECT_EQ(QStringList({"Message status Number of Byte: 2", "Message status Number of Byte: 0"}), debugLines);
    // Both messages are called "status"; the id within the object name, 5 or 6, keeps them apart.
    EXPECT_EQ("___MESSAGEID____5_", status->getAbstractObjectName());
    EXPECT_EQ("___MESSAGEID____6_", twin->getAbstractObjectName());
    EXPECT_EQ(5u, status->getId());
    EXPECT_FALSE(status->isRequestType());
    EXPECT_TRUE(twin->isRequestType());
    EXPECT_TRUE(twin->isPeriodic());
}

// An exact instantiation can be stored as a plain function pointer in the table below. A null
// field gives false, as dynamic_cast of null is null.
template <class Q>
bool isKind(ICDGenericMessageField* field)
{
    return dynamic_cast<Q*>(field) != nullptr;
}

TEST(QICDAbstractFactory, EverySlotMakesItsQtAwareKind)
{
    QICDAbstractFactory factory;
    // Calling through the core interface proves that the Qt factory's overrides are the ones that
    // run; otherwise a core field would come back and the class check would fail.
    ICDAbstractFactory& f = factory;
    std::map<std::string, unsigned int> values{{"a", 1}};
    struct Made {
        std::unique_ptr<ICDGenericMessageField> field;
        bool (*check)(ICDGenericMessageField*);
        // The type number alone does not identify a class: enumeration, boolean and unsigned int
        // all report 506. That is why each row also has a class check.
        int type;
    } made[] = {
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDEnumMessageField(0, 4, "e", values, false)), isKind<QICDEnumMessageField>, 506},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDBooleanMessageField(0, "b", true)), isKind<QICDBooleanMessageField>, 506},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDStringMessageField(0, 16, "s", false)), isKind<QICDStringMessageField>, 513},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDIntegerMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<int>>, 505},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDUnsignedIntegerMessageField(0, 8, "n", 0, 1, 1, 0, false)), isKind<QICDNumericMessageField<unsigned int>>, 506},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDShortMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<short>>, 503},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDUnsignedShortMessageField(0, 8, "n", 0, 1, 1, 0, false)), isKind<QICDNumericMessageField<unsigned short>>, 504},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDLongMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<long>>, 507},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDUnsignedLongMessageField(0, 8, "n", 0, 1, 1, 0, false)), isKind<QICDNumericMessageField<unsigned long>>, 508},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDLongLongMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<long long>>, 509},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDUnsignedLongLongMessageField(0, 8, "n", 0, 1, 1, 0, false)), isKind<QICDNumericMessageField<unsigned long long>>, 510},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDFloatMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<float>>, 511},
        {std::unique_ptr<ICDGenericMessageField>(f.new_ICDDoubleMessageField(0, 8, "n", -1, 1, 1, 0, false)), isKind<QICDNumericMessageField<double>>, 512},
    };
    for (const auto& m : made) {
        ASSERT_NE(nullptr, m.field);
        EXPECT_TRUE(m.check(m.field.get())) << m.type;
        EXPECT_EQ(m.type, m.field->getDataType());
    }
    // Row 1 is the boolean field, the one row made with the read-only argument set to true.
    EXPECT_TRUE(made[1].field->isReadOnly());
}

TEST(QICDAbstractFactory, QtNumericFieldBehavesAsTheCoreOne)
{
    QICDAbstractFactory factory;
    std::unique_ptr<ICDGenericMessageField> q(
        factory.new_ICDUnsignedLongLongMessageField(0, 64, "u", 0, 10, 1, 0, false));
    ICDNumericMessageField<unsigned long long> core(0, 64, "u", 0, 10, 1, 0, false);
    EXPECT_EQ(core.getBoundMax(), q->getBoundMax());
    // This is 2^64-1, the largest unsigned 64-bit value. A double has 53 significant bits and
    // would round it to 2^64, so getting it back unchanged, as text and as a number, shows that no
    // step goes through floating point.
    EXPECT_TRUE(q->set("18446744073709551615"));
    EXPECT_EQ("18446744073709551615", q->get());
    EXPECT_EQ(core.getSupportedUiMask(), q->getSupportedUiMask());
    unsigned long long v = 0;
    EXPECT_TRUE(q->getAsULongLong(&v));
    EXPECT_EQ(18446744073709551615ULL, v);
}

}  // namespace
