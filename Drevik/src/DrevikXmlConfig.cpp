// Drevik::parseXMLConfig: the handler's side of reading its interface
// description. The walk itself lives in ICDDescriptionReader and
// ICDFieldReader; the handler grants them the two writes they need beyond its
// public operations.

#include "Drevik.h"
#include "ICDDescriptionReader.h"

bool Drevik::parseXMLConfig(std::string file, ICDAbstractFactory* factory) {
    _xml_config_file_name = file;
    if (factory == nullptr) return false;

    ICDReaderAccess access;
    access.appendLine = [this](const std::string& line) { _parse_error << line << '\n'; };
    access.setVersion = [this](const std::string& version) { _version = version; };
    ICDDescriptionReader reader(*this, *factory, std::move(access));
    return reader.read(file);
}
