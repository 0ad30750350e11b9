/*
 * Builds the manager's window around a splitter and shares three actions with the tool bar. The
 * actions are made first, because each tool button is set up from one of them, and
 * horizontalLayout before the buttons, because the button helper appends to it. The two sides are
 * then filled, put into the splitter in order and weighted. Of the signals, only the button box's
 * accepted and rejected are connected here, to the dialog's accept and reject.
 */
#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QSpacerItem>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

// The form of the automation manager, built in code with the object names a
// Designer form would give: the interface, message and field pickers on the
// left, the tool bar and the table of automations on the right, the button
// box below. Connections to the manager's slots are made by the manager.
class Ui_QAutomationsManager {
public:
    // The dialog owns the actions; the tool buttons only refer to them. The pointers are unset
    // until setupUi has run.
    QAction* actionConfigure;
    QAction* actionRemove;
    QAction* actionClear;
    QVBoxLayout* verticalLayout_3;
    QSplitter* splitter;
    QWidget* layoutWidget;
    QVBoxLayout* verticalLayout;
    QFormLayout* formLayout;
    QLabel* label;
    QComboBox* interfaces_cb;
    QLabel* label_2;
    QComboBox* messages_cb;
    QListWidget* field_lw;
    QWidget* layoutWidget1;
    QVBoxLayout* verticalLayout_2;
    QWidget* widget;
    QHBoxLayout* horizontalLayout;
    QToolButton* toolButton_1;
    QToolButton* toolButton_2;
    QToolButton* toolButton_3;
    QSpacerItem* horizontalSpacer;
    QTableView* automations_tableView;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName("QAutomationsManager");
        // While the dialog is shown, the program's other windows take no input, even when it is
        // opened with show() and not exec().
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->resize(868, 602);
        dialog->setWindowIcon(QIcon(":/icons/Settings"));
        dialog->setModal(true);

        actionConfigure = action(dialog, "actionConfigure", "Configure", "Configure Selected Item", "Alt+C",
                                 ":/icons/Configure");
        actionRemove = action(dialog, "actionRemove", "Remove", "Remove Selected Item", "Alt+D", ":/icons/Delete");
        actionClear = action(dialog, "actionClear", "Clear", "Remove all items", "Alt+R", ":/icons/Clear");

        verticalLayout_3 = new QVBoxLayout(dialog);
        verticalLayout_3->setObjectName("verticalLayout_3");
        splitter = new QSplitter(Qt::Horizontal, dialog);
        splitter->setObjectName("splitter");

        layoutWidget = new QWidget(splitter);
        layoutWidget->setObjectName("layoutWidget");
        verticalLayout = new QVBoxLayout(layoutWidget);
        verticalLayout->setObjectName("verticalLayout");
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; addLayout below gives it to verticalLayout. Its labels and boxes
        // are children of layoutWidget from the start.
        formLayout = new QFormLayout();
        formLayout->setObjectName("formLayout");
        label = named(new QLabel("Interface", layoutWidget), "label");
        interfaces_cb = named(new QComboBox(layoutWidget), "interfaces_cb");
        label_2 = named(new QLabel("Message", layoutWidget), "label_2");
        messages_cb = named(new QComboBox(layoutWidget), "messages_cb");
        formLayout->setWidget(0, QFormLayout::LabelRole, label);
        formLayout->setWidget(0, QFormLayout::FieldRole, interfaces_cb);
        formLayout->setWidget(1, QFormLayout::LabelRole, label_2);
        formLayout->setWidget(1, QFormLayout::FieldRole, messages_cb);
        verticalLayout->addLayout(formLayout);
        field_lw = named(new QListWidget(layoutWidget), "field_lw");
        field_lw->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
        field_lw->setAlternatingRowColors(true);
        field_lw->setSelectionMode(QAbstractItemView::SingleSelection);
        field_lw->setViewMode(QListView::ListMode);
        field_lw->setModelColumn(0);
        // The list keeps its items sorted by text, so the row an item is inserted at need not be
        // the row it ends up in; find a field by its item, not by a remembered row.
        field_lw->setSortingEnabled(true);
        verticalLayout->addWidget(field_lw);

        layoutWidget1 = new QWidget(splitter);
        layoutWidget1->setObjectName("layoutWidget1");
        verticalLayout_2 = new QVBoxLayout(layoutWidget1);
        verticalLayout_2->setObjectName("verticalLayout_2");
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        widget = named(new QWidget(layoutWidget1), "widget");
        horizontalLayout = new QHBoxLayout(widget);
        horizontalLayout->setObjectName("horizontalLayout");
        horizontalLayout->setSpacing(5);
        horizontalLayout->setContentsMargins(5, 5, 5, 5);
        toolButton_1 = toolButton(widget, "toolButton_1", actionConfigure);
        toolButton_2 = toolButton(widget, "toolButton_2", actionRemove);
        toolButton_3 = toolButton(widget, "toolButton_3", actionClear);
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        // The layout takes ownership of the spacer. It takes up the spare width and keeps the
        // buttons on the left; a button added after it would stand at the right edge.
        horizontalLayout->addItem(horizontalSpacer);
        verticalLayout_2->addWidget(widget);

        automations_tableView = named(new QTableView(layoutWidget1), "automations_tableView");
        automations_tableView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        // A double click opens an editor only in the cells whose model flags allow editing.
        automations_tableView->setEditTriggers(QAbstractItemView::DoubleClicked);
        automations_tableView->setAlternatingRowColors(true);
        automations_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
        automations_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The table shows no menu of its own: a right click only emits customContextMenuRequested,
        // which has to be handled for a menu to appear.
        automations_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
        QHeaderView* header = automations_tableView->horizontalHeader();
        // A column dragged down to its minimum width passes the rest of the drag on to its
        // neighbours.
        header->setCascadingSectionResizes(true);
        header->setMinimumSectionSize(60);
        header->setDefaultSectionSize(42);
        // This shows the arrow in the header but sorts nothing by itself; the rows are ordered
        // only when sorting is enabled or the indicator's signal is handled.
        header->setSortIndicatorShown(true);
        header->setStretchLastSection(true);
        verticalLayout_2->addWidget(automations_tableView);

        // A splitter also takes in its child widgets by itself. Adding both here in this order
        // settles the indexes the stretch factors use: 0 for the pickers, 1 for the table.
        splitter->addWidget(layoutWidget);
        splitter->addWidget(layoutWidget1);
        // These are weights for sharing out width, not a fixed 1 to 3 ratio; the user can still
        // drag the handle.
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 3);
        verticalLayout_3->addWidget(splitter);

        buttonBox = named(new QDialogButtonBox(dialog), "buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        // Ok and Save both have the accept role, so either one emits accepted() and ends in
        // accept(). Code that has to tell them apart must look at the button pressed. Close has
        // the reject role.
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Save | QDialogButtonBox::Close);
        buttonBox->setCenterButtons(false);
        verticalLayout_3->addWidget(buttonBox);

        // accept and reject are virtual, so an override in the dialog's own class is what runs.
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

private:
    // Gives back the widget as its own type, so that it can be made, named and assigned in one
    // expression.
    template <class W>
    static W* named(W* w, const char* name)
    {
        w->setObjectName(name);
        return w;
    }
    // A shortcut works only once its action is on a widget; toolButton sees to that by making the
    // action a button's default.
    static QAction* action(QDialog* dialog, const char* name, const char* text, const char* tip, const char* shortcut,
                           const char* icon)
    {
        auto* a = new QAction(QIcon(icon), text, dialog);
        a->setObjectName(name);
        a->setToolTip(tip);
        a->setShortcut(QKeySequence(shortcut));
        return a;
    }
    // Not static like the other helpers, since it appends to horizontalLayout: the order of the
    // calls is the order of the buttons.
    QToolButton* toolButton(QWidget* parent, const char* name, QAction* action)
    {
        auto* b = named(new QToolButton(parent), name);
        b->setEnabled(false);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(24, 24));
        // The button takes its icon, tool tip and enabled state from the action and follows its
        // changes, so enable or disable the action, not the button.
        b->setDefaultAction(action);
        horizontalLayout->addWidget(b);
        return b;
    }
};
