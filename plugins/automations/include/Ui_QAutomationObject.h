/*
 * Lays out the dialog's widgets in one pass and then wires the buttons. setupUi puts the help,
 * message, field and body parts into a scroll area and the button box below it, so the buttons
 * stay in view while the rest scrolls. The row helpers at the end fill formLayout_3, which has to
 * exist before they are called. Texts are set by retranslateUi once the labels it writes to are
 * there, and slots are connected by name last, when the whole tree hangs under the dialog.
 */
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

// The frame of every automation dialog: help text, what the automation is
// applied to (message, and field with its type and range), a body that
// receives the attributes' rows, and the Apply and Cancel buttons. Built in
// code with the object names a Designer form would give, so that tests and
// style sheets find the parts by name.
class Ui_QAutomationObject {
public:
    // Unset until setupUi has run. Qt's parent chain owns the objects, so the pointers are good
    // only while the dialog lives.
    QVBoxLayout* verticalLayout;
    QScrollArea* scrollArea;
    QWidget* widget;
    QVBoxLayout* headerLayout;
    QPlainTextEdit* helpTextEdit;
    QWidget* sub_message;
    QFormLayout* formLayout;
    QLabel* label;
    QLabel* label_msg_descr;
    QWidget* sub_field;
    QFormLayout* formLayout_3;
    QLabel* label_2;
    QLabel* label_field_descr;
    QLabel* label_3;
    QLabel* label_type_descr;
    QLabel* label_5;
    QLabel* label_range_descr;
    QWidget* body;
    QDialogButtonBox* tail;

    void setupUi(QDialog* dialog)
    {
        // A name the caller gave the dialog beforehand is kept.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QString::fromUtf8("QAutomationObject"));
        dialog->resize(660, 472);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

        scrollArea = new QScrollArea(dialog);
        scrollArea->setObjectName(QString::fromUtf8("scrollArea"));
        // The content follows the size of the viewport; the geometry set on it below is only a
        // starting size.
        scrollArea->setWidgetResizable(true);
        // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
        widget = new QWidget();
        widget->setObjectName(QString::fromUtf8("widget"));
        widget->setGeometry(QRect(0, 0, 640, 423));
        headerLayout = new QVBoxLayout(widget);
        headerLayout->setObjectName(QString::fromUtf8("headerLayout"));

        helpTextEdit = new QPlainTextEdit(widget);
        helpTextEdit->setObjectName(QString::fromUtf8("helpTextEdit"));
        helpTextEdit->setEnabled(true);
        // 16777215 is Qt's own upper limit for a widget's size, so the width is free and only the
        // height is held, to 80 pixels; longer help scrolls.
        helpTextEdit->setMaximumSize(QSize(16777215, 80));
        helpTextEdit->setStyleSheet(QString::fromUtf8("background-color: rgba(255, 255, 127, 127);\n"
                                                      "font-style: italic;\n"
                                                      "border-radius: 5px;\n"));
        helpTextEdit->setFrameShape(QFrame::Box);
        helpTextEdit->setReadOnly(true);
        helpTextEdit->setBackgroundVisible(false);
        helpTextEdit->setCenterOnScroll(true);
        headerLayout->addWidget(helpTextEdit);

        sub_message = new QWidget(widget);
        sub_message->setObjectName(QString::fromUtf8("sub_message"));
        // A rule without a selector reaches the child labels too, so they take the tint as well.
        sub_message->setStyleSheet(QString::fromUtf8("background-color: rgba(85, 170, 127, 50);"));
        formLayout = new QFormLayout(sub_message);
        formLayout->setObjectName(QString::fromUtf8("formLayout"));
        formLayout->setVerticalSpacing(0);
        int left, top, right, bottom;
        formLayout->getContentsMargins(&left, &top, &right, &bottom);
        // With no bottom margin here and no top margin in formLayout_3, only headerLayout's
        // spacing is left between the message row and the field rows.
        formLayout->setContentsMargins(left, top, right, 0);
        label = new QLabel(sub_message);
        label->setObjectName(QString::fromUtf8("label"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        formLayout->setWidget(0, QFormLayout::LabelRole, label);
        label_msg_descr = new QLabel(sub_message);
        label_msg_descr->setObjectName(QString::fromUtf8("label_msg_descr"));
        formLayout->setWidget(0, QFormLayout::FieldRole, label_msg_descr);
        headerLayout->addWidget(sub_message);

        sub_field = new QWidget(widget);
        sub_field->setObjectName(QString::fromUtf8("sub_field"));
        sub_field->setStyleSheet(QString::fromUtf8("background-color: rgba(255, 170, 255, 63);"));
        formLayout_3 = new QFormLayout(sub_field);
        formLayout_3->setObjectName(QString::fromUtf8("formLayout_3"));
        formLayout_3->getContentsMargins(&left, &top, &right, &bottom);
        formLayout_3->setContentsMargins(left, 0, right, bottom);
        label_2 = rowLabel(sub_field, "label_2", 0, true);
        label_field_descr = rowValue(sub_field, "label_field_descr", 0);
        label_3 = rowLabel(sub_field, "label_3", 1, true);
        label_type_descr = rowValue(sub_field, "label_type_descr", 1);
        label_5 = rowLabel(sub_field, "label_5", 2, false);
        label_range_descr = rowValue(sub_field, "label_range_descr", 2);
        headerLayout->addWidget(sub_field);

        // Has no layout yet when setupUi returns; whoever fills it has to give it one.
        body = new QWidget(widget);
        body->setObjectName(QString::fromUtf8("body"));
        headerLayout->addWidget(body);
        // The stretches go by position: help, message, field, body. The body has 7 of 10 shares,
        // so of 400 pixels it aims at about 280, as far as the minimum and maximum heights of the
        // parts allow.
        headerLayout->setStretch(0, 1);
        headerLayout->setStretch(1, 1);
        headerLayout->setStretch(2, 1);
        headerLayout->setStretch(3, 7);

        // Comes after headerLayout is set: a scroll area needs its content to have its layout by
        // this time to show it.
        scrollArea->setWidget(widget);
        verticalLayout->addWidget(scrollArea);

        tail = new QDialogButtonBox(dialog);
        tail->setObjectName(QString::fromUtf8("tail"));
        tail->setOrientation(Qt::Horizontal);
        // Cancel has the reject role and ends in reject(). Apply has the apply role, which the
        // button box reports through clicked(), not through accepted().
        tail->setStandardButtons(QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
        verticalLayout->addWidget(tail);

        retranslateUi(dialog);
        QObject::connect(tail, SIGNAL(accepted()), dialog, SLOT(accept()));
        QObject::connect(tail, SIGNAL(rejected()), dialog, SLOT(reject()));
        // Looks for slots called on_<object name>_<signal> among the dialog's children, so it
        // needs the names set and the content already handed to the scroll area.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Puts the placeholder back into the help text and empties the description labels, so a call
    // after the dialog was filled in means filling them in again.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("QAutomationObject", "Dialog", nullptr));
        helpTextEdit->setPlainText(QCoreApplication::translate("QAutomationObject", "<help?>", nullptr));
        label->setText(QCoreApplication::translate("QAutomationObject", "Message", nullptr));
        label_msg_descr->setText(QString());
        label_2->setText(QCoreApplication::translate("QAutomationObject", "Field", nullptr));
        label_field_descr->setText(QString());
        label_3->setText(QCoreApplication::translate("QAutomationObject", "Type", nullptr));
        label_type_descr->setText(QString());
        label_5->setText(QCoreApplication::translate("QAutomationObject", "Range", nullptr));
        label_range_descr->setText(QString());
    }

private:
    // Without alignRight the label keeps Qt's default, left and vertically centred. The row has to
    // match that of the value beside it.
    QLabel* rowLabel(QWidget* parent, const char* name, int row, bool alignRight)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromUtf8(name));
        if (alignRight)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        formLayout_3->setWidget(row, QFormLayout::LabelRole, l);
        return l;
    }
    QLabel* rowValue(QWidget* parent, const char* name, int row)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromUtf8(name));
        formLayout_3->setWidget(row, QFormLayout::FieldRole, l);
        return l;
    }
};
