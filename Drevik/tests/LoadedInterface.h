#ifndef LOADEDINTERFACE_H
#define LOADEDINTERFACE_H

// A handler read from an interface description with the plain factory, for
// tests. The handler owns neither its messages nor their fields, so this
// holder destroys them after the handler (whose destructor joins the
// dispatcher thread first).

#include <memory>
#include <string>
#include <vector>

#include "Drevik.h"
#include "ICDItemRelease.h"
#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "ICDPlainFactory.h"

#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must name the folder of the test data files"
#endif

// The path of a file of the tests' data folder.
inline std::string testDataFile(const std::string& name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

class LoadedInterface {
public:
    LoadedInterface() : handler(std::make_unique<Drevik>("")) {}
    ~LoadedInterface() { destroy(); }

    LoadedInterface(const LoadedInterface&) = delete;
    LoadedInterface& operator=(const LoadedInterface&) = delete;

    bool load(const std::string& path) { return handler->parseXMLConfig(path, &factory); }

    ICDMessage* message(const std::string& name) { return handler->findMessage(name); }
    ICDGenericMessageField* field(const std::string& message, const std::string& field) {
        ICDMessage* m = handler->findMessage(message);
        return m ? m->findMessageField(field) : nullptr;
    }

    // The names of the messages in table order.
    std::vector<std::string> messageNames() {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < handler->size(); ++i)
            names.push_back(handler->getMessage(static_cast<unsigned int>(i))->getName());
        return names;
    }

    // Destroys the handler, then every message it held and their fields.
    void destroy() { icd_delete_handler_and_items(std::move(handler)); }

    ICDPlainFactory factory;
    std::unique_ptr<Drevik> handler;
};

#endif  // LOADEDINTERFACE_H
