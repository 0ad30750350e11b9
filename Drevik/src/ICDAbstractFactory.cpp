/*
 * Creates a plain heap ICDMessage from the given arguments; the description reader discards it if
 * reading fails.
 */
#include "ICDAbstractFactory.h"

#include "ICDMessage.h"

ICDMessage* ICDAbstractFactory::new_ICDMessage(unsigned int id, std::string name, unsigned long long bits,
                                               bool periodic, bool isRequest)
{
    return new ICDMessage(id, std::move(name), bits, periodic, isRequest);
}
