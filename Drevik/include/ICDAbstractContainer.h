#ifndef ICDABSTRACTCONTAINER_H
#define ICDABSTRACTCONTAINER_H

#include <cstddef>
#include <string>

// Ordered collection of pointers to X that never owns them. Positions count
// from 0. Refusals are a false or null result with nothing changed.
//
// Containers live as members of their owners and are never destroyed through
// this interface, hence the protected, non-virtual destructor.
template <class X>
class ICDAbstractContainer {
public:
    virtual bool addItem(X* item, bool atFront) = 0;
    virtual bool removeItem(unsigned int index) = 0;
    virtual bool removeItem(X* item) = 0;
    virtual X* getItem(unsigned int index) = 0;
    virtual int indexOf(X* item) = 0;  // -1 when absent
    virtual X* findItem(const std::string& name) = 0;
    virtual std::size_t size() = 0;
    virtual bool removeItem(const std::string& name) = 0;

protected:
    ~ICDAbstractContainer() = default;
};

#endif  // ICDABSTRACTCONTAINER_H
