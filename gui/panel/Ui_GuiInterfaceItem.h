#pragma once

// The widgets, actions and layouts of the interface control panel, with
// their object names, texts, tool tips and icons. Behaviour is added by
// GuiInterfaceItem, which applies this form to itself.

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLedButton;
class QSpacerItem;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

class Ui_GuiInterfaceItem {
public:
    QAction* actionLog2;
    QAction* actionLog3;
    QAction* actionBusStart;
    QAction* actionBusStop;
    QAction* actionBusConfigure;
    QAction* actionCommitChanges;
    QAction* actionRevertChanges;
    QAction* actionLog1;
    QVBoxLayout* verticalLayout;

    QWidget* widget_busctrl;
    QHBoxLayout* horizontalLayout;
    QToolButton* play_toolButton;
    QToolButton* stop_toolButton;
    QToolButton* config_toolButton;
    QFrame* line_5;
    QLedButton* status_toolButton;
    QFrame* line_2;
    QLabel* label;
    QSpinBox* msgSent;
    QLabel* label_2;
    QSpinBox* msgRcv;
    QLabel* label_3;
    QSpinBox* msgErr;
    QStackedWidget* err_stackedWidget;
    QWidget* no_error_page;
    QHBoxLayout* horizontalLayout_5;
    QLedButton* noerror_ledButton;
    QWidget* low_error_page;
    QHBoxLayout* horizontalLayout_3;
    QLedButton* lowerror_ledButton;
    QWidget* hierror_page;
    QHBoxLayout* horizontalLayout_4;
    QLedButton* high_error_ledButton;
    QFrame* line_3;
    QToolButton* error_inject_toolButton;
    QSpacerItem* horizontalSpacer;
    QFrame* line;
    QLedButton* log_toolIcon;
    QToolButton* log_chooseDir;
    QToolButton* log_toolButton;

    QWidget* widget_icd;

    QWidget* widget_commitrevert;
    QHBoxLayout* horizontalLayout_2;
    QSpacerItem* horizontalSpacer_2;
    QLabel* label_5;
    QToolButton* send_async_toolButton;
    QFrame* line_4;
    QToolButton* commit_toolButton;
    QToolButton* revert_toolButton;
    QCheckBox* commit_onthefly_checkBox;
    QSpacerItem* horizontalSpacer_3;

    QWidget* widget_errors;
    QHBoxLayout* horizontalLayout_6;
    QComboBox* bus_err_cb;
    QToolButton* bus_errors_export_tb;
    QToolButton* bus_error_clear_tb;

    QButtonGroup* buttonGroup;

    // Creates everything as children of `form` and applies the texts.
    void setupUi(QWidget* form);
    // Applies the texts, tool tips and the window title again.
    void retranslateUi(QWidget* form);

private:
    void setupActions(QWidget* form);
    void setupBusBar(QWidget* form);
    void setupErrorPages();
    void setupCommitBar(QWidget* form);
    void setupErrorBar(QWidget* form);
};
