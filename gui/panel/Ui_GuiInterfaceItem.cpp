/*
 * Builds the widget tree of one bus interface panel, top to bottom: a control bar, an empty middle
 * widget, a commit bar and an error bar. setupUi is the entry point and calls the other setup
 * methods, which store what they create in the members; retranslateUi then fills in the texts and
 * so needs all of those members set. The helpers at the top create named objects in a common
 * style. Object names matter beyond styling, because the last step of setupUi connects slots by
 * them. Objects belong to their Qt parents or layouts, so nothing is deleted here.
 */
#include "Ui_GuiInterfaceItem.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "QLedButton.h"

namespace {

// The class is not used as a QObject here, so the translation context is given by hand. The
// context and the source text together form the lookup key; with no matching translation the
// source text itself comes back.
QString tr(const char* text)
{
    return QCoreApplication::translate("GuiInterfaceItem", text);
}

QIcon icon(const char* name)
{
    // Just the Normal/Off picture is registered. Qt falls back on it for the checked, disabled and
    // hovered states, so a button with this icon keeps the same motif when checked. Lamps that
    // need a different picture per state build their QIcon themselves.
    QIcon i;
    i.addFile(QString::fromLatin1(name), QSize(), QIcon::Normal, QIcon::Off);
    return i;
}

// The form becomes the parent and deletes the action. The action is not added to a widget or menu
// here, so creating it shows nothing.
QAction* newAction(QWidget* form, const char* name, bool checkable, const char* iconName = nullptr)
{
    auto* a = new QAction(form);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    // A null icon name leaves the action as text only, as with the three log actions.
    if (iconName)
        a->setIcon(icon(iconName));
    return a;
}

// Separator between groups of controls in a horizontal bar.
QFrame* newVerticalLine(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QToolButton* newSquareButton(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // This is a minimum, not a fixed size: a button that shows text beside its icon can still grow
    // wider than 28 pixels.
    b->setMinimumSize(QSize(28, 28));
    return b;
}

// A read-only counter without buttons.
QSpinBox* newCounter(QWidget* parent, const char* name, int maximum)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // Wrapping makes a step up from the maximum land on the minimum, which is 0 by default: a
    // counter at 999999 goes to 0.
    s->setWrapping(true);
    // Read-only stops the user's typing and stepping; the program can still call setValue.
    s->setReadOnly(true);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Digits are grouped by the widget's locale, so 1000000 reads 1,000,000 in an English one. The
    // property is set by its name, so a misspelling would compile and merely have no effect.
    s->setProperty("showGroupSeparator", QVariant(true));
    // Needed because a spin box stops at 99 by default.
    s->setMaximum(maximum);
    s->setDisplayIntegerBase(10);
    return s;
}

// The label stays empty until retranslateUi sets its text.
QLabel* newLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Takes up spare width in a bar. The spacer is no QObject and has no parent: the layout it is
// added to owns it.
QSpacerItem* newHorizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// One page of the error LED: a flat LED alone in a tight layout.
QWidget* newErrorPage(QStackedWidget* stack, const char* pageName, const char* layoutName,
                      QHBoxLayout*& layout, const char* ledName, QLedButton*& led, const char* iconName)
{
    // Created without a parent; addWidget at the end hands the page over to the stack, which then
    // owns it.
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageName));
    // The layout and the LED go back through reference parameters, so that the caller's members
    // point to them.
    layout = new QHBoxLayout(page);
    layout->setSpacing(0);
    layout->setObjectName(QString::fromLatin1(layoutName));
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 0);
    led = new QLedButton(page);
    led->setObjectName(QString::fromLatin1(ledName));
    led->setStyleSheet(QStringLiteral("border-style: flat"));
    // Each page has one fixed picture, so the colour shown depends on which page is current and
    // not on the LED's checked state.
    led->setIcon(icon(iconName));
    led->setCheckable(true);
    led->setChecked(false);
    layout->addWidget(led);
    // The page's index is the order of these calls: the first page added gets 0.
    stack->addWidget(page);
    return page;
}

}  // namespace

// Call it once on a form that has no layout yet. The order counts: texts need the widgets, and the
// connections by name need the named children.
void Ui_GuiInterfaceItem::setupUi(QWidget* form)
{
    // A name the caller has already given is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("GuiInterfaceItem"));
    form->setEnabled(true);
    form->resize(803, 579);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // setSizePolicy replaces the whole policy, so the form's height-for-width flag is carried over
    // first.
    policy.setHeightForWidth(form->sizePolicy().hasHeightForWidth());
    form->setSizePolicy(policy);

    setupActions(form);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    setupBusBar(form);
    verticalLayout->addWidget(widget_busctrl);

    // Left empty here; it is the area between the bars that holds the panel's main content.
    widget_icd = new QWidget(form);
    widget_icd->setObjectName(QStringLiteral("widget_icd"));
    verticalLayout->addWidget(widget_icd);

    setupCommitBar(form);
    verticalLayout->addWidget(widget_commitrevert);
    setupErrorBar(form);
    verticalLayout->addWidget(widget_errors);
    // Index 1 is widget_icd, the second widget added. The others keep stretch 0, so spare height
    // goes to it. The call must follow the addWidget calls, since an index not yet in the layout
    // is ignored, and the index must change if a widget is inserted above.
    verticalLayout->setStretch(1, 3);

    retranslateUi(form);
    // Page 0 is no_error_page, the first one setupErrorPages adds.
    err_stackedWidget->setCurrentIndex(0);
    // Connects slots of the form named on_<object name>_<signal> to the matching children. It
    // looks only at children that exist now, so it stays last, and renaming an object silently
    // drops its connection.
    QMetaObject::connectSlotsByName(form);
}

// Commit and revert are one-shot commands and not checkable; the others hold a state. No action
// group is made here, so checking one action does not uncheck another.
void Ui_GuiInterfaceItem::setupActions(QWidget* form)
{
    actionLog2 = newAction(form, "actionLog2", true);
    actionLog3 = newAction(form, "actionLog3", true);
    actionBusStart = newAction(form, "actionBusStart", true, ":/icons/Play");
    actionBusStop = newAction(form, "actionBusStop", true, ":/icons/Stop");
    actionBusConfigure = newAction(form, "actionBusConfigure", true, ":/icons/Settings");
    actionCommitChanges = newAction(form, "actionCommitChanges", false, ":/icons/Apply");
    actionRevertChanges = newAction(form, "actionRevertChanges", false, ":/icons/Undo");
    actionLog1 = newAction(form, "actionLog1", true);
}

void Ui_GuiInterfaceItem::setupBusBar(QWidget* form)
{
    widget_busctrl = new QWidget(form);
    widget_busctrl->setObjectName(QStringLiteral("widget_busctrl"));
    // The fixed vertical policy keeps the bar at its natural height when the panel grows.
    widget_busctrl->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    horizontalLayout = new QHBoxLayout(widget_busctrl);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    // The play, stop and config buttons get no icon here, so they show their "..." text until they
    // are given one.
    play_toolButton = newSquareButton(widget_busctrl, "play_toolButton");
    play_toolButton->setEnabled(true);
    play_toolButton->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    play_toolButton->setCheckable(true);
    play_toolButton->setChecked(false);
    play_toolButton->setPopupMode(QToolButton::DelayedPopup);
    horizontalLayout->addWidget(play_toolButton);

    stop_toolButton = newSquareButton(widget_busctrl, "stop_toolButton");
    stop_toolButton->setCheckable(true);
    stop_toolButton->setChecked(false);
    horizontalLayout->addWidget(stop_toolButton);

    config_toolButton = newSquareButton(widget_busctrl, "config_toolButton");
    config_toolButton->setCheckable(true);
    horizontalLayout->addWidget(config_toolButton);

    line_5 = newVerticalLine(widget_busctrl, "line_5");
    horizontalLayout->addWidget(line_5);

    status_toolButton = new QLedButton(widget_busctrl);
    status_toolButton->setObjectName(QStringLiteral("status_toolButton"));
    status_toolButton->setEnabled(true);
    status_toolButton->setStyleSheet(QStringLiteral("border-style: flat"));
    // One picture per state: enabled and unchecked shows LedGreenOff, enabled and checked
    // LedGreen, disabled and unchecked LedRed. Disabled while still checked has no picture of its
    // own, so a caller who wants red should clear the check as well.
    QIcon status;
    status.addFile(QStringLiteral(":/icons/LedGreenOff"), QSize(), QIcon::Normal, QIcon::Off);
    status.addFile(QStringLiteral(":/icons/LedGreen"), QSize(), QIcon::Normal, QIcon::On);
    status.addFile(QStringLiteral(":/icons/LedRed"), QSize(), QIcon::Disabled, QIcon::Off);
    status_toolButton->setIcon(status);
    status_toolButton->setCheckable(true);
    status_toolButton->setChecked(false);
    status_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    horizontalLayout->addWidget(status_toolButton);

    line_2 = newVerticalLine(widget_busctrl, "line_2");
    horizontalLayout->addWidget(line_2);

    label = newLabel(widget_busctrl, "label");
    horizontalLayout->addWidget(label);
    msgSent = newCounter(widget_busctrl, "msgSent", 999999);
    msgSent->setEnabled(true);
    horizontalLayout->addWidget(msgSent);
    label_2 = newLabel(widget_busctrl, "label_2");
    horizontalLayout->addWidget(label_2);
    // The receive counter has a far higher limit than the other two; 1000000000 still fits a
    // 32-bit int.
    msgRcv = newCounter(widget_busctrl, "msgRcv", 1000000000);
    horizontalLayout->addWidget(msgRcv);
    label_3 = newLabel(widget_busctrl, "label_3");
    horizontalLayout->addWidget(label_3);
    msgErr = newCounter(widget_busctrl, "msgErr", 999999);
    horizontalLayout->addWidget(msgErr);

    err_stackedWidget = new QStackedWidget(widget_busctrl);
    err_stackedWidget->setObjectName(QStringLiteral("err_stackedWidget"));
    // Adds its pages to err_stackedWidget, so the stack must exist by now.
    setupErrorPages();
    horizontalLayout->addWidget(err_stackedWidget);

    line_3 = newVerticalLine(widget_busctrl, "line_3");
    horizontalLayout->addWidget(line_3);

    error_inject_toolButton = new QToolButton(widget_busctrl);
    error_inject_toolButton->setObjectName(QStringLiteral("error_inject_toolButton"));
    // Starts greyed out: neither the button nor its menu part reacts until the program enables it.
    error_inject_toolButton->setEnabled(false);
    error_inject_toolButton->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    error_inject_toolButton->setMinimumSize(QSize(0, 28));
    error_inject_toolButton->setLayoutDirection(Qt::LeftToRight);
    error_inject_toolButton->setAutoFillBackground(false);
    error_inject_toolButton->setIcon(icon(":/icons/InjectError"));
    error_inject_toolButton->setCheckable(true);
    error_inject_toolButton->setChecked(false);
    // Splits the button: the main part toggles it, the arrow part opens a menu. The menu itself is
    // not set here.
    error_inject_toolButton->setPopupMode(QToolButton::MenuButtonPopup);
    error_inject_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    horizontalLayout->addWidget(error_inject_toolButton);

    // Pushes the logging controls that follow to the right edge.
    horizontalSpacer = newHorizontalSpacer();
    horizontalLayout->addItem(horizontalSpacer);

    line = newVerticalLine(widget_busctrl, "line");
    horizontalLayout->addWidget(line);

    log_toolIcon = new QLedButton(widget_busctrl);
    log_toolIcon->setObjectName(QStringLiteral("log_toolIcon"));
    log_toolIcon->setEnabled(true);
    log_toolIcon->setStyleSheet(QStringLiteral("border-style: flat;\nmargin: 0px;\npadding: 0px;"));
    // Checked shows LedRedBright, unchecked LedOff. As a QLedButton it ignores clicks, so only
    // setChecked changes the picture.
    QIcon logLed;
    logLed.addFile(QStringLiteral(":/icons/LedOff"), QSize(), QIcon::Normal, QIcon::Off);
    logLed.addFile(QStringLiteral(":/icons/LedRedBright"), QSize(), QIcon::Normal, QIcon::On);
    log_toolIcon->setIcon(logLed);
    log_toolIcon->setCheckable(true);
    log_toolIcon->setChecked(false);
    log_toolIcon->setAutoRepeat(false);
    log_toolIcon->setAutoRaise(false);
    horizontalLayout->addWidget(log_toolIcon);

    log_chooseDir = new QToolButton(widget_busctrl);
    log_chooseDir->setObjectName(QStringLiteral("log_chooseDir"));
    log_chooseDir->setMinimumSize(QSize(28, 28));
    // Equal minimum and maximum pin this button to exactly 28 by 28.
    log_chooseDir->setMaximumSize(QSize(28, 28));
    log_chooseDir->setIcon(icon(":/icons/Folder"));
    log_chooseDir->setAutoRaise(true);
    horizontalLayout->addWidget(log_chooseDir);

    log_toolButton = new QToolButton(widget_busctrl);
    log_toolButton->setObjectName(QStringLiteral("log_toolButton"));
    log_toolButton->setMinimumSize(QSize(0, 28));
    log_toolButton->setIcon(icon(":/icons/Monitor"));
    log_toolButton->setCheckable(true);
    log_toolButton->setPopupMode(QToolButton::MenuButtonPopup);
    log_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    horizontalLayout->addWidget(log_toolButton);

    // A button group is exclusive by default: checking play unchecks stop and config, and a click
    // on the checked button does not uncheck it. None is checked at first. The group does not own
    // its buttons.
    buttonGroup = new QButtonGroup(form);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->addButton(play_toolButton);
    buttonGroup->addButton(stop_toolButton);
    buttonGroup->addButton(config_toolButton);
}

void Ui_GuiInterfaceItem::setupErrorPages()
{
    // The order of these three calls sets the page numbers: 0 for no error, 1 for low, 2 for high.
    // Code that selects a page by number depends on it.
    no_error_page = newErrorPage(err_stackedWidget, "no_error_page", "horizontalLayout_5", horizontalLayout_5,
                                 "noerror_ledButton", noerror_ledButton, ":/icons/LedOff");
    low_error_page = newErrorPage(err_stackedWidget, "low_error_page", "horizontalLayout_3", horizontalLayout_3,
                                  "lowerror_ledButton", lowerror_ledButton, ":/icons/LedYellow");
    hierror_page = newErrorPage(err_stackedWidget, "hierror_page", "horizontalLayout_4", horizontalLayout_4,
                                "high_error_ledButton", high_error_ledButton, ":/icons/LedRed");
}

void Ui_GuiInterfaceItem::setupCommitBar(QWidget* form)
{
    widget_commitrevert = new QWidget(form);
    widget_commitrevert->setObjectName(QStringLiteral("widget_commitrevert"));
    widget_commitrevert->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    horizontalLayout_2 = new QHBoxLayout(widget_commitrevert);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));

    // With its twin at the end of the bar, this spacer keeps the controls centred.
    horizontalSpacer_2 = newHorizontalSpacer();
    horizontalLayout_2->addItem(horizontalSpacer_2);

    label_5 = newLabel(widget_commitrevert, "label_5");
    horizontalLayout_2->addWidget(label_5);

    send_async_toolButton = new QToolButton(widget_commitrevert);
    send_async_toolButton->setObjectName(QStringLiteral("send_async_toolButton"));
    send_async_toolButton->setEnabled(true);
    send_async_toolButton->setMinimumSize(QSize(0, 28));
    send_async_toolButton->setIcon(icon(":/icons/Refresh"));
    // A plain push button, unlike the error injection button: each click is one request and leaves
    // no state behind.
    send_async_toolButton->setCheckable(false);
    send_async_toolButton->setAutoExclusive(false);
    send_async_toolButton->setPopupMode(QToolButton::MenuButtonPopup);
    send_async_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    send_async_toolButton->setAutoRaise(false);
    horizontalLayout_2->addWidget(send_async_toolButton);

    line_4 = newVerticalLine(widget_commitrevert, "line_4");
    horizontalLayout_2->addWidget(line_4);

    commit_toolButton = newSquareButton(widget_commitrevert, "commit_toolButton");
    commit_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    horizontalLayout_2->addWidget(commit_toolButton);
    revert_toolButton = newSquareButton(widget_commitrevert, "revert_toolButton");
    revert_toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    horizontalLayout_2->addWidget(revert_toolButton);

    commit_onthefly_checkBox = new QCheckBox(widget_commitrevert);
    commit_onthefly_checkBox->setObjectName(QStringLiteral("commit_onthefly_checkBox"));
    commit_onthefly_checkBox->setChecked(false);
    horizontalLayout_2->addWidget(commit_onthefly_checkBox);

    horizontalSpacer_3 = newHorizontalSpacer();
    horizontalLayout_2->addItem(horizontalSpacer_3);
}

void Ui_GuiInterfaceItem::setupErrorBar(QWidget* form)
{
    widget_errors = new QWidget(form);
    widget_errors->setObjectName(QStringLiteral("widget_errors"));
    horizontalLayout_6 = new QHBoxLayout(widget_errors);
    horizontalLayout_6->setSpacing(0);
    horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
    horizontalLayout_6->setContentsMargins(0, 0, 0, 0);

    bus_err_cb = new QComboBox(widget_errors);
    bus_err_cb->setObjectName(QStringLiteral("bus_err_cb"));
    bus_err_cb->setMaxVisibleItems(10);
    // Once the box holds 20 entries, further inserts are ignored and do not push out old ones, so
    // entries must be removed before new ones can appear. The list shows 10 at a time and scrolls
    // for the rest.
    bus_err_cb->setMaxCount(20);
    bus_err_cb->setInsertPolicy(QComboBox::InsertAtBottom);
    // This and the insert policy govern text a user enters in an editable box. The box is not made
    // editable here, and the program may insert duplicates in any case.
    bus_err_cb->setDuplicatesEnabled(true);
    bus_err_cb->setFrame(true);
    bus_err_cb->setModelColumn(0);
    horizontalLayout_6->addWidget(bus_err_cb);

    bus_errors_export_tb = new QToolButton(widget_errors);
    bus_errors_export_tb->setObjectName(QStringLiteral("bus_errors_export_tb"));
    bus_errors_export_tb->setIcon(icon(":/icons/Save"));
    bus_errors_export_tb->setAutoRaise(true);
    horizontalLayout_6->addWidget(bus_errors_export_tb);

    bus_error_clear_tb = new QToolButton(widget_errors);
    bus_error_clear_tb->setObjectName(QStringLiteral("bus_error_clear_tb"));
    bus_error_clear_tb->setIcon(icon(":/icons/Clear"));
    bus_error_clear_tb->setAutoRaise(true);
    horizontalLayout_6->addWidget(bus_error_clear_tb);
}

// Sets texts only, so it can run again after a language change. A repeated call also overwrites
// any of these texts that the program has changed since. Source strings are lookup keys: altering
// one character loses its translation until the translation files follow.
void Ui_GuiInterfaceItem::retranslateUi(QWidget* form)
{
    form->setWindowTitle(tr("Form"));
    actionLog2->setText(tr("Log Changes Only"));
    actionLog2->setToolTip(tr("Log Changes Only"));
    actionLog3->setText(tr("Log Continuosly"));
    actionBusStart->setText(tr("BusStart"));
    actionBusStart->setToolTip(tr("Start the Bus"));
    actionBusStop->setText(tr("BusStop"));
    actionBusStop->setToolTip(tr("Stop the bus"));
    actionBusConfigure->setText(tr("BusConfigure"));
    actionCommitChanges->setText(tr("Commit Changes"));
    actionCommitChanges->setToolTip(tr("Commit All Changes made synchronoulsy"));
    actionRevertChanges->setText(tr("Revert Changes"));
    actionRevertChanges->setToolTip(tr("Revert all changes made"));
    actionLog1->setText(tr("Log Error Only"));
    actionLog1->setToolTip(tr("Log Error Only"));

    // The accessible name is for assistive tools such as screen readers and is not drawn.
    widget_busctrl->setAccessibleName(tr("ToolBar"));
    play_toolButton->setText(tr("..."));
    stop_toolButton->setText(tr("..."));
    config_toolButton->setText(tr("..."));
    status_toolButton->setToolTip(tr("Bus Status"));
    // Empty, so that the lamp shows its icon alone although its style would put text beside it.
    status_toolButton->setText(QString());
    label->setText(tr("Tx"));
    label_2->setText(tr("Rx"));
    label_3->setText(tr("Err"));
    for (QLedButton* led : {noerror_ledButton, lowerror_ledButton, high_error_ledButton}) {
        led->setToolTip(tr("Bus Error Signal"));
        led->setText(tr("..."));
    }
    // The markup makes Qt render the tooltip as rich text, which wraps long lines. The tags are
    // part of the translation key.
    error_inject_toolButton->setToolTip(
        tr("<html><head/><body><p>Inject Bus Protocol Error </p></body></html>"));
    error_inject_toolButton->setText(tr("..."));
    log_toolIcon->setText(QString());
    log_chooseDir->setToolTip(QString());
    log_chooseDir->setText(QString());
    log_toolButton->setText(tr("logger"));

    widget_commitrevert->setAccessibleName(tr("BottomBar"));
    label_5->setText(tr("Resend/Refresh Msg"));
    send_async_toolButton->setToolTip(tr("<html><head/><body><p>send selected aperiodic message (last committed "
                                         "values) asynchronously</p></body></html>"));
    send_async_toolButton->setText(tr("..."));
    commit_toolButton->setText(tr("..."));
    revert_toolButton->setText(tr("..."));
    commit_onthefly_checkBox->setToolTip(tr("Enabled: all fields changes are sent synchronously\n"
                                            "Disabled: each field change is sent immediately"));
    commit_onthefly_checkBox->setText(tr("Commit On the Fly"));
    // On a box that is not editable this selects an entry with that text, if there is one; on the
    // still empty box it changes nothing.
    bus_err_cb->setCurrentText(QString());
    bus_errors_export_tb->setToolTip(tr("Save bus errors log to file"));
    bus_errors_export_tb->setText(tr("..."));
    bus_error_clear_tb->setText(tr("..."));
}
