// Drevik::parseXMLConfig: the handler's side of reading its interface
// description. The walk itself lives in ICDDescriptionReader and
// ICDFieldReader; the handler grants them the two writes they need beyond its
// public operations.

#include "Drevik.h"
#include "ICDDescriptionReader.h"

#include <new>

bool Drevik::parseXMLConfig(std::string file, ICDAbstractFactory* factory) {
    _xml_config_file_name = file;
    if (factory == nullptr) return false;

    ICDReaderAccess access;
    access.appendLine = [this](const std::string& line) { _parse_error << line << '\n'; };
    access.setVersion = [this](const std::string& version) { _version = version; };
    ICDDescriptionReader reader(*this, *factory, std::move(access));
    try {
        return reader.read(file);
    } catch (const std::bad_alloc&) {
        // A description larger than the memory left fails like any other
        // bad description; the reader releases what it built.
        appendparseXMLHandlerError(file);
        _parse_error << "Not enough memory\n";
        return false;
    }
}
