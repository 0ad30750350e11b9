#pragma once

#include <QObject>

class QMenu;
class QWidget;

// Event filter for the tab bar of a tab widget: its context menu (one entry
// per tab, filled by the control panel) lets the user switch tabs.
// Lives as a Qt child of the tab bar; the caller installs it there.
class tabPressHandler : public QObject {
    Q_OBJECT

public:
    tabPressHandler(QWidget* tabBar, QMenu* menu);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* _menu;
};
