#ifndef ICDUIEVENTPRODUCER_H
#define ICDUIEVENTPRODUCER_H

// Something events can be sent through (sendICDEvent) and that raises them up
// the tree (raiseICDEvent). Never destroyed through this interface.
class ICDUiEventProducer {
public:
    virtual void sendICDEvent(unsigned int event) = 0;
    virtual void raiseICDEvent(unsigned int event) = 0;

protected:
    ~ICDUiEventProducer() = default;
};

#endif  // ICDUIEVENTPRODUCER_H
