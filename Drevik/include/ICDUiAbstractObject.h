#ifndef ICDUIABSTRACTOBJECT_H
#define ICDUIABSTRACTOBJECT_H

#include <string>

#include "ICDUiEventConsumer.h"

// An event consumer with a name and a preferred UI representation.
class ICDUiAbstractObject : public ICDUiEventConsumer {
public:
    ICDUiAbstractObject();

    // The once-per-sequence check: takes (true) an event number seen for the
    // first time or with a greater sequence number than last time; refuses
    // (false) any other, writing "<event> already consumed... (<last> >
    // <given>)" on standard output. Every override calls this first and acts
    // only on true.
    bool consumeICDEvent(unsigned int event, unsigned long sequence) override;
    ~ICDUiAbstractObject() override;
    virtual void raiseICDEvent(unsigned int event);  // nothing here
    // Here: changes nothing and returns false. Fields and the handler parse
    // their display keywords into _preferred_ui_representation.
    virtual bool setPreferredUiRapresentation(std::string keyword);
    virtual int getPreferredUiRapresentation();

    std::string getAbstractObjectName() const;

protected:
    // Derived classes assign both directly.
    std::string _abstract_object_name;
    int _preferred_ui_representation = 8000;
};

#endif  // ICDUIABSTRACTOBJECT_H
