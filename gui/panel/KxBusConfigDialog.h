#pragma once

#include <QDialog>
#include <QMap>

#include <rapidxml/rapidxml.hpp>

#include <map>
#include <string>

#include "xmlparser.h"

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QScrollArea;
class QShowEvent;
class QTextCodec;
class QVBoxLayout;

// Edits the bus settings of one interface: every element below the
// "lowlevel" element of the interface description becomes a group box whose
// attribute values can be edited. Apply writes the description back, over
// the file (answer Yes) or beside it with the suffix ".temp" (answer No);
// the control panel then hands the written file to the bus. What is written
// is the file as it was read with the changed attribute values put in their
// places: comments, layout, character references, encoding and declaration
// stay byte for byte. Values are shown as a reader of the file gets them
// (decoded by the encoding the file declares, references resolved) and an
// edited one is written in that encoding. Element text is shown read-only; nothing can be added
// or removed.
class KxBusConfigDialog : public QDialog {
    Q_OBJECT

public:
    // `name` is the interface name shown in the title.
    KxBusConfigDialog(QString name, QWidget* parent);
    ~KxBusConfigDialog() override;

    // Reads the description; a file that does not read or parse shows the
    // parser's error.
    void onSetXMLFile(std::string file);
    // The file the last Apply wrote; empty before.
    std::string getXMLfile();
    // Apply and Discard together.
    void setButtonEnabled(bool enabled);
    // The group box of one element, with its child elements' boxes inside.
    QWidget* nodetowidget(QWidget* parent, rapidxml::xml_node<char>* node);

signals:
    // Emitted by the control panel once it applied an accepted configuration.
    void processed();

public slots:
    void onChanges(QString text);
    void onClicked(QAbstractButton* button);
    void onProcessed();

protected:
    // Rebuilds the groups from the document at every showing.
    void showEvent(QShowEvent* event) override;

private:
    struct Form {
        QVBoxLayout* verticalLayout;
        QScrollArea* scrollArea;
        QWidget* scrollAreaWidgetItems;
        QVBoxLayout* verticalLayout_2;
        QDialogButtonBox* buttonBox;
    };

    // Where an attribute's value stands in the file as read: the bytes from
    // `begin` up to the closing quote at `end`.
    struct ValueSpan {
        std::size_t begin;
        std::size_t end;
        char quote;
    };

    void setupForm();
    void discardEdits();
    void applyEdits();
    bool readSource(const std::string& file);
    bool writeDocument(const std::string& target, QString* why);
    // The text an attribute's editor shows: the value applied last, else the
    // file's value.
    QString shownValue(const rapidxml::xml_attribute<char>* attribute) const;
    // A name or an element's text as the parser left it, in the file's encoding.
    QString fileText(const char* text, std::size_t size) const;

    ICDUtils::XMLParser _parser;
    std::string _applied_file;
    QMap<QLineEdit*, rapidxml::xml_base<char>*> _edits;
    Form* _form;
    // The file's bytes as read, the place of every attribute value in them,
    // and the values applied since. Empty when the last read failed: nothing
    // is written then.
    std::string _source;
    std::map<const rapidxml::xml_base<char>*, ValueSpan> _spans;
    std::map<const rapidxml::xml_base<char>*, QString> _changed;
    // The encoding the file declares (UTF-8 when none); null when Qt has no
    // codec of that name: edits then go in as ASCII and references.
    QTextCodec* _codec = nullptr;
};
