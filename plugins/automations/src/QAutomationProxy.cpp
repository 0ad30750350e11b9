/*
 * Ties one automation to a target, an interface with one of its messages and perhaps a field, and
 * turns the pair into an XML record and back. The target comes from the first constructor, or from
 * unpack(), which looks the names up among the handlers given to the second. setAutomationType()
 * then makes or reuses the automation, and the calls passed on to it do nothing while there is
 * none. Replaced automations wait in _previous until forgetAutomations() or the destructor
 * disposes of them. keepAsRead() follows a successful unpack(), so that pack() can reuse the text
 * as read.
 */
#include "QAutomationProxy.h"

#include <QPointer>
#include <QStringList>

#include <iostream>

#include "AutomationFactory.h"
#include "AutomationsDocument.h"
#include "Drevik.h"
#include "ICDEvents.h"
#include "ICDMessage.h"
#include "QAutomationObject.h"
#include "QICDMessageBox.h"

QAutomationProxy::QAutomationProxy(Drevik* handler, ICDMessage* message, QString field, QWidget* parent)
    : QObject(parent), _handler(handler), _message(message), _field(std::move(field))
{
    // A message that is not the handler's leaves _availables empty, and setAutomationType() then
    // refuses every type.
    if (hasMessage(handler, message))
        _availables = AutomationFactory::getInstance()->availlables(message, _field);
}

QAutomationProxy::QAutomationProxy(QList<Drevik*> handlers, QWidget* parent)
    : QObject(parent), _handlers(std::move(handlers))
{
}

QAutomationProxy::~QAutomationProxy()
{
    // After forgetAutomations() both the pointer and the list are empty, and nothing is left to do
    // here.
    if (_automation != nullptr)
        _automation->deleteLater();
    for (QAutomationObject* automation : _previous)
        if (automation != _automation)
            automation->deleteLater();
}

bool QAutomationProxy::hasMessage(Drevik* handler, ICDMessage* message) const
{
    if (handler == nullptr || message == nullptr)
        return false;
    // Pointers are compared, not names: a message of the same name in another interface does not
    // count.
    for (std::size_t i = 0; i < handler->size(); ++i)
        if (handler->getMessage(static_cast<unsigned int>(i)) == message)
            return true;
    return false;
}

bool QAutomationProxy::setAutomationType(QString type)
{
    if (!_availables.contains(type))
        return false;
    // Choosing the same type again neither stops nor remakes the automation. The answer is false
    // if the earlier make() gave none.
    if (type == _automation_type)
        return _automation != nullptr;
    std::cout << "automation_type = " << type.toStdString() << std::endl;
    _automation_type = type;
    // The odd text belonged to the automation being replaced; the new one is written as "true" or
    // "false".
    _enabled_as_written.clear();
    // The old automation is stopped but kept, so that going back to its type finds the same
    // object. One that was reused is in the list already: after A, B, A, the step to B again must
    // not append A twice.
    if (_automation != nullptr) {
        _automation->onStop();
        if (!_previous.contains(_automation))
            _previous.append(_automation);
        _automation = nullptr;
    }
    for (QAutomationObject* kept : _previous) {
        if (kept->name() == type) {
            _automation = kept;
            _automation->onExecute();
            emit automationChanged();
            return true;
        }
    }
    // Unlike a reused automation, a new one is not executed here; that waits for exec().
    _automation = AutomationFactory::getInstance()->make(type, _handler, _message, _field, nullptr);
    if (_automation != nullptr)
        emit automationChanged();
    return _automation != nullptr;
}

bool QAutomationProxy::configure()
{
    if (_automation == nullptr)
        return false;
    if (_handler != nullptr) {
        _handler->sendICDEvent(ICD_EVENT_ONSTOPREQUEST);
        _handler->sendICDEvent(ICD_EVENT_UPDATEUI);
    }
    // The dialog's event loop lets anything happen meanwhile, a script's
    // removal of this very record among it: what is gone then is not used.
    const QPointer<QAutomationProxy> self(this);
    const QPointer<QAutomationObject> automation(_automation);
    automation->setModal(true);
    QICDMessageBox::exec(automation.data());
    // self is tested first, because _automation is a member and cannot be read once this object is
    // gone. The last test catches a type chosen while the dialog was open: the old automation is
    // still alive in _previous, but no longer the current one.
    if (self.isNull() || automation.isNull() || _automation != automation)
        return false;
    const bool changed = automation->isChanged();
    std::cout << "is Changed " << (changed ? 1 : 0) << std::endl;
    // The manager answers automationChanged() by marking the file as unsaved, so a dialog closed
    // without a change must not emit it.
    if (changed) {
        tellValuesBeyond("Automation " + target());
        emit automationChanged();
    }
    return changed;
}

void QAutomationProxy::apply()
{
    if (_automation != nullptr)
        _automation->onAccepted();
}

void QAutomationProxy::exec()
{
    if (_automation != nullptr)
        _automation->onExecute();
}

void QAutomationProxy::setEnable(bool enable)
{
    if (_automation != nullptr)
        _automation->setAutomationEnabled(enable);
}

bool QAutomationProxy::isEnabled() const { return _automation != nullptr && _automation->isAutomationEnabled(); }

rapidxml::xml_node<>* QAutomationProxy::pack(rapidxml::xml_document<>* document) const
{
    // A row whose automation was never chosen has no record; the manager's write() skips the null.
    if (_automation == nullptr)
        return nullptr;
    rapidxml::xml_node<>* record =
        recordOf(document, _automation->pack(document));  // takes the dialog's values over first
    std::string asRead;
    // When splice() succeeds, its text goes out in place of the record just built. That record
    // stays unattached, and its memory goes with the document.
    if (_as_read.splice(record, &asRead))
        return AutomationsDocument::keptElement(document, asRead);
    return record;
}

// Both pack() and keepAsRead() build through here, so the record remembered at reading and the one
// made at saving have the same layout. The caller must have checked that _automation is not null.
rapidxml::xml_node<>* QAutomationProxy::recordOf(rapidxml::xml_document<>* document,
                                                 rapidxml::xml_node<>* attributes) const
{
    rapidxml::xml_node<>* record = AutomationsDocument::element(document, AutomationsDocument::RECORD);
    // A record read with enabled="yes" counts as disabled and is written back as "yes"; once the
    // automation is enabled, "true" is written instead.
    const QString disabled = _enabled_as_written.isEmpty() ? QString("false") : _enabled_as_written;
    AutomationsDocument::addAttribute(document, record, "enabled", isEnabled() ? QString("true") : disabled);
    AutomationsDocument::addAttribute(document, record, "field", _field);
    AutomationsDocument::addAttribute(document, record, "drevik",
                                      _handler ? QString::fromStdString(_handler->getName()) : QString());
    AutomationsDocument::addAttribute(document, record, "message",
                                      _message ? QString::fromStdString(_message->getName()) : QString());
    AutomationsDocument::addAttribute(document, record, "type", _automation->name());
    record->append_node(attributes);
    return record;
}

// The parser has altered `parsed` in place, while `original` is the same text untouched. Call this
// right after unpack(), before the automation's values can change.
void QAutomationProxy::keepAsRead(rapidxml::xml_node<>* node, const std::string& parsed, const std::string& original)
{
    if (_automation == nullptr)
        return;
    // The record as a save makes it of what was read: the texts a save
    // writes when nothing changed.
    rapidxml::xml_document<> made;
    _as_read = RecordText::of(node, recordOf(&made, _automation->packShown(&made)), parsed, original);
}

bool QAutomationProxy::unpack(rapidxml::xml_node<>* node, QString* why)
{
    // The local string lets unpackRecord() write its reason without testing for null. The caller's
    // string is touched only on failure, and a null node gives an empty reason.
    QString reason;
    const bool done = unpackRecord(node, &reason);
    if (!done && why != nullptr)
        *why = reason;
    return done;
}

bool QAutomationProxy::unpackRecord(rapidxml::xml_node<>* node, QString* why)
{
    if (node == nullptr)
        return false;
    auto attribute = [&](const char* name) {
        return AutomationsDocument::text(AutomationsDocument::attributeIgnoringCase(node, name));
    };
    const QString enabled = attribute("enabled");
    const QString field = attribute("field");
    const QString handlerName = attribute("drevik");
    const QString messageName = attribute("message");
    const QString type = attribute("type");
    QStringList missing;
    // The field is not required, since an empty one means the whole message. All gaps are gathered
    // before failing: a record without drevik and type gives "attribute drevik, type missing or
    // empty".
    const std::pair<const char*, const QString*> required[] = {
        {"enabled", &enabled}, {"drevik", &handlerName}, {"message", &messageName}, {"type", &type}};
    for (const auto& [name, value] : required) {
        if (value->isEmpty()) {
            std::cerr << "attribute " << name << " is not found" << std::endl;
            missing << name;
        }
    }
    if (!missing.isEmpty()) {
        *why = QString("attribute %1 missing or empty").arg(missing.join(", "));
        return false;
    }

    _handler = nullptr;
    _message = nullptr;
    _field = field;
    const std::string wanted = handlerName.toStdString();
    for (Drevik* handler : _handlers) {
        if (handler != nullptr && handler->getName() == wanted) {
            _handler = handler;
            _message = handler->findMessage(messageName.toStdString());
        }
    }
    if (_handler == nullptr) {
        *why = QString("no interface \"%1\"").arg(handlerName);
        return false;
    }
    if (_message == nullptr) {
        *why = QString("no message \"%1\" in interface \"%2\"").arg(messageName, handlerName);
        return false;
    }
    if (!field.isEmpty() && _message->findMessageField(field.toUtf8().toStdString()) == nullptr) {
        *why = QString("no field \"%1\" in message \"%2\"").arg(field, messageName);
        return false;
    }

    // What is on offer depends on the message and the field, so it is asked for only once both are
    // resolved.
    _availables = AutomationFactory::getInstance()->availlables(_message, _field);
    _automation = nullptr;
    _automation_type.clear();
    // setAutomationType() makes this test too; making it here tells a type not on offer apart from
    // one that could not be made.
    if (!_availables.contains(type)) {
        *why = QString("kind \"%1\" not available for this target").arg(type);
        return false;
    }
    if (!setAutomationType(type)) {
        *why = QString("kind \"%1\" could not be made for this target").arg(type);
        return false;
    }
    if (!_automation->unpack(node)) {
        *why = node->first_node(AutomationsDocument::ATTRIBUTES) == nullptr
                   ? QString("no %1 element").arg(AutomationsDocument::ATTRIBUTES)
                   : QString("an attribute is missing or holds a value its widget refuses");
        // Nothing of a failed record stays: its kind is on offer again.
        QAutomationObject* made = _automation;
        // The pointers to the failed automation are dropped first, so that the destructor does not
        // reach a deleted object. release() still needs the object and its target, hence its place
        // before delete.
        _automation = nullptr;
        _automation_type.clear();
        _previous.removeAll(made);
        release(made);
        delete made;
        return false;
    }
    // This comes before the text is stored and the signal connected, or a change signalled by this
    // very call would clear the text. Only the exact "true" enables: "TRUE" is read as disabled
    // and kept as written.
    setEnable(enabled == "true");
    if (enabled != "true" && enabled != "false") {
        // Kept as written until the automation is enabled or disabled anew.
        _enabled_as_written = enabled;
        connect(_automation, &QAutomationObject::enabledChanged, this, [this] { _enabled_as_written.clear(); });
    }
    return true;
}

void QAutomationProxy::tellValuesBeyond(const QString& lead) const
{
    if (_automation == nullptr)
        return;
    for (const QString& told : _automation->valuesBeyondTarget())
        std::cerr << (lead + ": " + told).toStdString() << std::endl;
}

void QAutomationProxy::tellValuesNotTaken(const QString& lead) const
{
    if (_automation == nullptr)
        return;
    QStringList told;
    if (!_enabled_as_written.isEmpty())
        told << QString("enabled \"%1\" is neither \"true\" nor \"false\"; the automation is read as disabled "
                        "and the text is kept as written")
                    .arg(_enabled_as_written);
    told << _automation->valuesNotTaken() << _as_read.notTaken();
    for (const QString& line : told)
        std::cerr << (lead + ": " + line).toStdString() << std::endl;
}

// With a field the result reads like "Loop on Bench/Tx/level", without one "Loop on Bench/Tx", and
// with no type chosen just "Bench/Tx".
QString QAutomationProxy::target() const
{
    QString where = (_handler ? QString::fromStdString(_handler->getName()) : QString()) + "/" +
                    (_message ? QString::fromStdString(_message->getName()) : QString());
    if (!_field.isEmpty())
        where += "/" + _field;
    return _automation_type.isEmpty() ? where : _automation_type + " on " + where;
}

void QAutomationProxy::release(QAutomationObject* automation)
{
    // The factory is given the current target, so call this before _message or _field changes.
    AutomationFactory::getInstance()->remove(_message, _field, automation);
}

// With `now` the automations are gone on return, as the manager's destructor needs. Otherwise
// deletion waits for the event loop, because configure() may still be running in the dialog of one
// of them.
void QAutomationProxy::forgetAutomations(bool now)
{
    QList<QAutomationObject*> all = _previous;
    if (_automation != nullptr && !all.contains(_automation))
        all.append(_automation);
    // The members are emptied before any dialog is closed, so that code run by the closing finds
    // no automation here; the loop works on its own copy of the list.
    _previous.clear();
    _automation = nullptr;
    _automation_type.clear();
    for (QAutomationObject* automation : all) {
        // Removed while its dialog is open (configure() waits in it): the
        // dialog closes first, so that configure() returns once the removal
        // is done, and finds it done.
        if (automation->isVisible())
            automation->reject();
        automation->onStop();
        release(automation);
        if (now)
            delete automation;
        else
            automation->deleteLater();
    }
}
