#pragma once
// A Python bus driver made through the library's entry functions, bound to a
// FakeEquipment, with its script written by the test.
//
// Scripts written with `load` start with a preamble that imports proxybus,
// keeps the identifier in ID and defines report(text): a bus error of
// severity none, the channel through which a script tells the test what it
// saw (FakeEquipment::errorTexts(BUS_ERROR_NONE)).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeEquipment.h"
#include "ProxyBusPyInterface.h"
#include "ProxyPythonBusDriver.h"
#include "RecordingLogger.h"
#include "TempFolder.h"

inline const char* kScriptPreamble =
    "import proxybus\n"
    "ID = proxybus.__proxy_identifier__\n"
    "def report(text):\n"
    "    proxybus.onBusError(ID, str(text), 0)\n";

// The description file every test driver reads; its interface is "Fixture".
inline std::string fixtureDescription() {
    return std::string(TEST_DATA_DIR) + "/interface.xml";
}

class TestDriver {
public:
    TestDriver() : _driver(ProxyPythonBusDriverNS::CreateGenericDriver()) {}
    ~TestDriver() {
        // A script thread must not outlive the test that made it.
        ProxyPythonBusDriverNS::DestroyGenericDriver(_driver);
    }
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    GenericDriver* operator->() { return _driver; }
    ProxyPythonBusDriver& proxy() { return *static_cast<ProxyPythonBusDriver*>(_driver); }
    RecordingLogger& logger() { return *recordingLoggerOf(_driver); }
    FakeEquipment& equipment() { return _equipment; }

    // Reads the description, registers the equipment and runs the preamble
    // followed by `script`. False when the script fails to run.
    bool load(const TempFolder& folder, const std::string& script,
              const std::string& description = fixtureDescription()) {
        static int scripts = 0;  // one file per script, also with several drivers
        _script = folder.write("driver_" + std::to_string(++scripts) + ".py", kScriptPreamble + script);
        if (_driver->LoadICDXML(description, &_equipment) != 0) return false;
        _driver->RegisterToBus(&_equipment);
        return proxy().loadPythonFile(_script);
    }

    // The texts the script reported, in order.
    std::vector<std::string> reports() const { return _equipment.errorTexts(BUS_ERROR_NONE); }

    // Waits until the script has reported `count` texts in all.
    bool waitForReports(std::size_t count) { return _equipment.waitForErrors(BUS_ERROR_NONE, count); }

private:
    GenericDriver* _driver;
    FakeEquipment _equipment;
    std::string _script;
};
