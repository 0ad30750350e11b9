#pragma once

// The interfaces of the loop, pulse and trigger dialog tests, read once per
// process and never destroyed (engines made by the dialogs register on their
// messages and fields).

#include <gtest/gtest.h>

#include <string>

#include "LoadedInterface.h"

namespace kindstest {

inline LoadedInterface& loadOnce(const char* file)
{
    auto* l = new LoadedInterface();
    ::testing::internal::CaptureStdout();
    const bool ok = l->load(testDataFile(file));
    ::testing::internal::GetCapturedStdout();
    if (!ok)
        ADD_FAILURE() << l->handler->getparseXMLError();
    return *l;
}

// Transmit messages Tx (fields of every kind), Other and TxPeriodic;
// request-type messages Report and Poll.
inline LoadedInterface& kinds()
{
    static LoadedInterface& loaded = loadOnce("kinds.xml");
    return loaded;
}

// One message, Alone.
inline LoadedInterface& single()
{
    static LoadedInterface& loaded = loadOnce("single.xml");
    return loaded;
}

}  // namespace kindstest
