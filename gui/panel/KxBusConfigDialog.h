#pragma once

#include <QDialog>
#include <QMap>

#include <rapidxml/rapidxml.hpp>

#include <string>

#include "xmlparser.h"

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

// Edits the bus settings of one interface: every element below the
// "lowlevel" element of the interface description becomes a group box whose
// attribute values can be edited. Apply writes the whole document back,
// over the description (answer Yes) or beside it with the suffix ".temp"
// (answer No); the control panel then hands the written file to the bus.
// Element text is shown read-only; nothing can be added or removed.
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

    void setupForm();
    void discardEdits();
    void applyEdits();
    bool writeDocument(const std::string& target);

    ICDUtils::XMLParser _parser;
    std::string _applied_file;
    QMap<QLineEdit*, rapidxml::xml_base<char>*> _edits;
    Form* _form;
};
