#pragma once

#include <QValidator>

// Marks, keystroke by keystroke, whether the text of a line edit bound to an
// integer field is a number within its limits (Acceptable). It refuses no
// keystroke: any other text is Intermediate and stays as typed; the binder
// reads the whole text once the edit ends, and takes it or refuses it then.
//
// Two forms: the signed one reads decimal text, the unsigned one text in
// base 10 or 16 (hexadecimal text may carry a "0x" prefix).
// Numbers are read locale-free; the binder reads the accepted text in base().
class MyIntValidator : public QValidator {
public:
    // Signed form, decimal.
    MyIntValidator(qint64 bottom, qint64 top, QObject* parent);
    // Unsigned form; any base other than 16 counts as 10.
    MyIntValidator(quint64 bottom, quint64 top, int base, QObject* parent);
    ~MyIntValidator() override;

    State validate(QString& input, int& pos) const override;

    bool isNegativeAllowed() const { return _negativeAllowed; }
    bool isUnsigned() const { return _unsigned; }
    int base() const { return _base; }
    quint64 unsignedBottom() const { return _unsignedBottom; }
    quint64 unsignedTop() const { return _unsignedTop; }
    qint64 signedBottom() const { return _signedBottom; }
    qint64 signedTop() const { return _signedTop; }

private:
    bool inRange(const QString& input) const;

    bool _negativeAllowed = false;
    bool _unsigned = false;
    int _base = 10;
    quint64 _unsignedBottom = 0;
    quint64 _unsignedTop = 0;
    qint64 _signedBottom = 0;
    qint64 _signedTop = 0;
};
