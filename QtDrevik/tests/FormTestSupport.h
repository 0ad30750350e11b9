#pragma once

// Builds small interfaces out of Qt-aware items, the way the description
// reader does (factory, then type word, display base, widget word, unit),
// and loads generated forms with the Qt form loader.

#include <QApplication>
#include <QBuffer>
#include <QUiLoader>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ICDGenericMessageField.h"
#include "ICDMessage.h"
#include "QDrevik.h"
#include "QICDAbstractFactory.h"

namespace formtest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "form_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// A handler whose version text a test can set (the description reader sets
// it otherwise).
class TestHandler : public QDrevik {
public:
    using QDrevik::QDrevik;
    void setVersion(const std::string& version) { _version = version; }
};

struct FieldSpec {
    FieldSpec(std::string type, unsigned int width = 16, std::string name = "f", std::string ui = "",
              std::string base = "", bool readOnly = false, std::string unit = "",
              std::map<std::string, unsigned int> entries = {{"OFF", 0}, {"ON", 1}})
        : type(std::move(type)), width(width), name(std::move(name)), ui(std::move(ui)),
          base(std::move(base)), readOnly(readOnly), unit(std::move(unit)), entries(std::move(entries))
    {
    }

    std::string type;  // description type word: "enum", "boolean", "string", "int", ...
    unsigned int width;
    std::string name;
    std::string ui;    // widget word, empty for none
    std::string base;  // display base word, empty for none
    bool readOnly;
    std::string unit;
    std::map<std::string, unsigned int> entries;
};

class InterfaceBuilder {
public:
    // Without a layout word the handler keeps code 8000.
    explicit InterfaceBuilder(const std::string& name = "iface", const std::string& layout = "")
        : handler(std::make_unique<TestHandler>(name))
    {
        if (!layout.empty())
            handler->setPreferredUiRapresentation(layout);
    }

    ~InterfaceBuilder()
    {
        handler.reset();  // stops the dispatcher before the items go
    }

    ICDMessage* message(unsigned int id, const std::string& name, bool request,
                        unsigned long long bits = 1024, bool inHandler = true)
    {
        messages.emplace_back(factory.new_ICDMessage(id, name, bits, false, request));
        ICDMessage* m = messages.back().get();
        if (inHandler)
            handler->addMessage(m);
        return m;
    }

    ICDGenericMessageField* field(ICDMessage* m, const FieldSpec& s)
    {
        unsigned int& start = _next_bit[m];
        ICDGenericMessageField* f = create(start, s);
        fields.emplace_back(f);
        f->setType(s.type);
        if (!s.base.empty())
            f->setDisplayDigitBase(s.base);
        if (!s.ui.empty())
            f->setPreferredUiRapresentation(s.ui);
        f->setUnit(s.unit);
        if (m && m->addMessageField(f))
            start += static_cast<unsigned int>(f->getLength());
        return f;
    }

    QICDAbstractFactory factory;
    std::unique_ptr<TestHandler> handler;
    std::vector<std::unique_ptr<ICDMessage>> messages;
    std::vector<std::unique_ptr<ICDGenericMessageField>> fields;

private:
    ICDGenericMessageField* create(unsigned int start, const FieldSpec& s)
    {
        auto entries = s.entries;
        const unsigned int w = s.width;
        const bool ro = s.readOnly;
        const std::string& t = s.type;
        if (t == "enum")
            return factory.new_ICDEnumMessageField(start, w, s.name, entries, ro);
        if (t == "boolean")
            return factory.new_ICDBooleanMessageField(start, s.name, ro);
        if (t == "string")
            return factory.new_ICDStringMessageField(start, w, s.name, ro);
        if (t == "short")
            return factory.new_ICDShortMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "ushort")
            return factory.new_ICDUnsignedShortMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "int")
            return factory.new_ICDIntegerMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "uint")
            return factory.new_ICDUnsignedIntegerMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "long")
            return factory.new_ICDLongMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "ulong")
            return factory.new_ICDUnsignedLongMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "long64")
            return factory.new_ICDLongLongMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "ulong64")
            return factory.new_ICDUnsignedLongLongMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        if (t == "float")
            return factory.new_ICDFloatMessageField(start, w, s.name, 0, 10, 1, 0, ro);
        return factory.new_ICDDoubleMessageField(start, w, s.name, 0, 10, 1, 0, ro);
    }

    std::map<ICDMessage*, unsigned int> _next_bit;
};

// The widget tree of a form text, or null when the loader refuses it.
inline std::unique_ptr<QWidget> loadForm(const std::string& document)
{
    app();
    QByteArray bytes = QByteArray::fromStdString(document);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    return std::unique_ptr<QWidget>(loader.load(&buffer));
}

// A fragment (a message frame) wrapped into a form of its own.
inline std::unique_ptr<QWidget> loadFragment(const std::string& fragment)
{
    return loadForm("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n" +
                    fragment + "</ui>\n");
}

inline std::string baseName(ICDMessage* m, ICDGenericMessageField* f)
{
    return "___MESSAGEID____" + std::to_string(m->getId()) + "_" + f->getUiIdentifierName() +
           "___FIELDTAG___";
}

}  // namespace formtest
