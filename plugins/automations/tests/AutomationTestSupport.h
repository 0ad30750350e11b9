#pragma once

// Shared by the automation tests: one application, one interface read once
// per process (the factory keys what is applied by message address, so the
// messages must outlive every test), and small fake kinds so that the
// factory's offer has an engine kind, a decorator kind, a repeatable kind and
// a kind whose producer declines beside the real ones.

#include <QApplication>
#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>

#include "AutomationFactory.h"
#include "AutomationProducer.h"
#include "Drevik.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "LoadedInterface.h"
#include "QAutomationObject.h"

namespace autotest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "automation_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        auto* a = new QApplication(argc, argv);
        // As the handler binder does: spin boxes show and read C-locale numbers.
        QLocale::setDefault(QLocale::c());
        return a;
    }();
    return *instance;
}

// The process's interface; never destroyed.
inline LoadedInterface& iface()
{
    static LoadedInterface* loaded = [] {
        auto* l = new LoadedInterface();
        ::testing::internal::CaptureStdout();
        const bool ok = l->load(testDataFile("automations.xml"));
        ::testing::internal::GetCapturedStdout();
        if (!ok)
            ADD_FAILURE() << l->handler->getparseXMLError();
        return l;
    }();
    return *loaded;
}

// A kind with two labelled text attributes and one unlabelled one; it counts
// what it is asked to do.
class FakeAutomation : public QAutomationObject {
public:
    FakeAutomation(QString kind, bool unique, ICDMessage* message, ICDGenericMessageField* field)
        : QAutomationObject(message, field, nullptr), _kind(std::move(kind)), _unique(unique)
    {
        for (const char* label : {"Count", "Mode", ""}) {
            auto* edit = new QLineEdit(this);
            connect(edit, &QLineEdit::textChanged, this, &QAutomationObject::onValueChanged);
            _attributes.append({label, edit});
        }
        updateUi();
    }
    QLineEdit* edit(int i) const { return static_cast<QLineEdit*>(_attributes[i].widget); }

    QString name() const override { return _kind; }
    bool isUnique() override { return _unique; }
    QString valueof(QWidget* w) override { return static_cast<QLineEdit*>(w)->text(); }
    // "bad" is a value the widget refuses.
    bool setValueof(QWidget* w, QString value) override
    {
        if (value == "bad")
            return false;
        static_cast<QLineEdit*>(w)->setText(value);
        return true;
    }
    void onAccepted() override { accepted = QStringList{edit(0)->text(), edit(1)->text()}; }
    void onRejected() override
    {
        if (accepted.size() == 2) {
            edit(0)->setText(accepted[0]);
            edit(1)->setText(accepted[1]);
        }
    }
    void onExecute() override
    {
        onStop();
        if (_enabled) {
            onAccepted();
            running = true;
        }
        ++executions;
        _changed = false;
    }
    void onStop() override { running = false; }

    QStringList accepted;
    bool running = false;
    int executions = 0;

private:
    QString _kind;
    bool _unique;
};

// A fake producer: engine or decorator, for the message itself only or for
// any target, and one that always declines.
class FakeProducer : public AutomationProducer {
public:
    enum Target { AnyTarget, MessageOnly };
    FakeProducer(QString kind, bool decorator, Target target, bool unique = true, bool declines = false)
        : AutomationProducer(kind), _decorator(decorator), _target(target), _unique(unique), _declines(declines)
    {
    }
    bool isDecorator() override { return _decorator; }
    bool isValid(ICDMessage* message, QString field) override
    {
        if (message == nullptr)
            return false;
        if (field.isEmpty())
            return true;
        return _target == AnyTarget && message->findMessageField(field.toStdString()) != nullptr;
    }
    QAutomationObject* make_new(Drevik*, ICDMessage* message, ICDGenericMessageField* field, QWidget*) override
    {
        const QString fieldName = field ? QString::fromStdString(field->getName()) : QString();
        if (_declines || !isValid(message, fieldName))
            return nullptr;
        return new FakeAutomation(_name, _unique, message, field);
    }

private:
    bool _decorator;
    Target _target;
    bool _unique;
    bool _declines;
};

// Engine kinds "Counter" (any target) and "Decline" (message only, its
// producer declines); decorators "Marker" (any target) and "Tap" (message
// only, repeatable). With "AutoIncrement" the kind-name order is
// AutoIncrement, Counter, Decline, Marker, Tap.
inline FakeProducer counterProducer("Counter", false, FakeProducer::AnyTarget);
inline FakeProducer declineProducer("Decline", false, FakeProducer::MessageOnly, true, true);
inline FakeProducer markerProducer("Marker", true, FakeProducer::AnyTarget);
inline FakeProducer tapProducer("Tap", true, FakeProducer::MessageOnly, false);

inline ICDMessage* message(const char* name) { return iface().message(name); }
inline ICDGenericMessageField* field(const char* m, const char* f) { return iface().field(m, f); }

// Runs `f` with standard output captured and returns what it wrote.
template <class F>
std::string stdoutOf(F f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace autotest
