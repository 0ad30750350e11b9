#pragma once
// The About dialog of the main window: who the program is, which session
// runs, and which bus driver and plug-in libraries are loaded.

#include <QDialog>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QTableWidget;
class Ui_KxAboutDialog;

class KxAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit KxAboutDialog(QWidget* parent = nullptr);
    ~KxAboutDialog() override;

    // Rich texts (HTML tables of about_add_row rows).
    void setApplicationAbout(QString text);
    void setSessionAbout(QString text);
    // One row per entry "name@@@date@@@version".
    void setBusAbout(QStringList entries);
    void setPluginsAbout(QStringList entries);
    // Clears `table` and gives it one row per entry; an entry that does not
    // split into exactly three parts at "@@@" leaves its row empty.
    void fillTableWidgets(QTableWidget* table, QStringList entries);

private slots:
    void onButtonClicked(QAbstractButton* button);

private:
    Ui_KxAboutDialog* ui;
};

// One HTML table row: the name in italics with a colon, then the value.
QString about_add_row(QString name, QString value);
