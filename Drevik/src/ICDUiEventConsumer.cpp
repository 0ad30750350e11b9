/*
 * Defines the consumer's destructor out of line, with default behaviour.
 */
#include "ICDUiEventConsumer.h"

ICDUiEventConsumer::~ICDUiEventConsumer() = default;
